#pragma once
// 9-bit addressing on a serial line: the terminals on a shared line listen
// for a byte whose ninth bit is set (an address byte, sent with mark
// parity) and answer only after their own address; every other byte is a
// data byte (space parity).
//
// A receiver that keeps its line at space parity with parity marking on
// (termios INPCK | PARMRK) reads an address byte as a parity error, which
// termios hands over as the three bytes FF 00 <byte>, and a data byte FF as
// FF FF. markedWords and NineBitDecoder write and read that form; it is
// also how a line without a ninth bit (a pseudo-terminal) carries the
// address bytes in the tests.
//
// Pure functions; NineBitDecoder is a value owned by one thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server::terminals::optima {

struct NineBitWord {
    uint8_t value = 0;
    bool address = false;
    bool operator==(const NineBitWord&) const = default;
};

// The marked byte stream of the words.
std::string markedWords(const std::vector<NineBitWord>& words);

// Reads a marked byte stream in pieces as they arrive.
class NineBitDecoder {
  public:
    void feed(std::string_view bytes);
    // The words complete so far; an FF at the end waits for its next byte.
    std::vector<NineBitWord> take();

  private:
    std::string m_pending;
    std::vector<NineBitWord> m_words;
};

}  // namespace server::terminals::optima
