#pragma once
// The company list that the server sends before login (stream 0 of the
// SYSTEM_INFO reply) and the client offers in its login dialog.
//
// Stream form (little-endian; a string is a 32-bit length and its bytes):
//   "Cps10", int32 count, then per company "Cmp10" and the strings Key,
//   CompanyName, PersonName.
// Reading: fewer than 5 bytes, or a list tag whose first three characters are
// not "Cps", reads as an empty list (nothing more is read). The two version
// digits of both tags are not compared. An entry tag not starting with "Cmp",
// a negative count or one larger than the remaining bytes can hold throws
// MalformedMessageError("Error en stream"); bytes running out throw
// StreamReadError. A string length below 1 reads as the empty text. On any
// failure the list is left empty.
//
// TSystemCompanys owns its entries; pointers returned by Add and Items stay
// valid until Clear, LoadFromStream or destruction. Not thread-safe.

#include <memory>
#include <string>
#include <vector>

#include "protocol/byte_stream.h"

namespace protocol {

inline constexpr char kCompanyListTag[] = "Cps10";
inline constexpr char kCompanyEntryTag[] = "Cmp10";
inline constexpr size_t kCompanyTagSize = 5;

class TSystemCompany {
  public:
    std::string Key;          // the company's section name in the server's INI file
    std::string CompanyName;  // display name
    std::string PersonName;   // name of the person record of the company's branch

    // The entry tag and the three strings.
    void SaveToStream(ByteStream& stream) const;
    // The entry tag (checked) and the three strings.
    void LoadFromStream(ByteStream& stream);
};

class TSystemCompanys {
  public:
    TSystemCompanys() = default;
    TSystemCompanys(const TSystemCompanys&) = delete;
    TSystemCompanys& operator=(const TSystemCompanys&) = delete;

    // Appends a new empty entry and returns it.
    TSystemCompany* Add();
    void Clear() { m_items.clear(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    // The entry, or nullptr when the index is outside the list.
    TSystemCompany* Items(int index) const;

    void SaveToStream(ByteStream& stream) const;
    void LoadFromStream(ByteStream& stream);

  private:
    std::vector<std::unique_ptr<TSystemCompany>> m_items;
};

}  // namespace protocol
