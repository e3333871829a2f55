#pragma once
// Text encoding at the edges: the wire and the databases carry ISO-8859-1
// bytes, source files are UTF-8. Literal texts with accents pass through
// utf8ToLatin1 once, where they enter the wire or the database. Pure functions.

#include <string>
#include <string_view>

namespace protocol {

// Characters outside ISO-8859-1 (and malformed sequences) become '?'.
std::string utf8ToLatin1(std::string_view utf8);
std::string latin1ToUtf8(std::string_view latin1);

// Upper case of ISO-8859-1 text: a-z and the accented letters (\xE0-\xFE
// but \xF7) move to their capitals; every other byte stays.
std::string upperLatin1(std::string_view latin1);

}  // namespace protocol
