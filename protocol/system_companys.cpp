/*
 * Writes and reads the company list, with each entry handling its own tag and strings. The list
 * reader checks the tag and count first, then builds the entries aside and takes them over only
 * when all were read. Reading and writing must keep the same field order, as the strings carry no
 * names.
 */
#include "protocol/system_companys.h"

#include "protocol/errors.h"

namespace protocol {
namespace {

constexpr char kStreamError[] = "Error en stream";
// The least an entry takes: its tag and three string lengths.
constexpr size_t kMinEntrySize = kCompanyTagSize + 3 * 4;

std::string readText(ByteStream& stream) {
    const int32_t length = stream.readI32();
    // Checked before the cast, which would turn a negative length into a huge size.
    if (length < 1) return {};
    return stream.readBytes(static_cast<size_t>(length));  // throws past the end
}

}  // namespace

void TSystemCompany::SaveToStream(ByteStream& stream) const {
    stream.write(std::string_view(kCompanyEntryTag, kCompanyTagSize));
    stream.writeString(Key);
    stream.writeString(CompanyName);
    stream.writeString(PersonName);
}

void TSystemCompany::LoadFromStream(ByteStream& stream) {
    const std::string tag = stream.readBytes(kCompanyTagSize);
    if (tag.compare(0, 3, "Cmp") != 0) throw MalformedMessageError(kStreamError);
    Key = readText(stream);
    CompanyName = readText(stream);
    PersonName = readText(stream);
}

TSystemCompany* TSystemCompanys::Add() {
    m_items.push_back(std::make_unique<TSystemCompany>());
    return m_items.back().get();
}

TSystemCompany* TSystemCompanys::Items(int index) const {
    if (index < 0 || index >= Count()) return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

void TSystemCompanys::SaveToStream(ByteStream& stream) const {
    stream.write(std::string_view(kCompanyListTag, kCompanyTagSize));
    stream.writeI32(Count());
    for (const auto& item : m_items) item->SaveToStream(stream);
}

void TSystemCompanys::LoadFromStream(ByteStream& stream) {
    // Cleared first, so every early return or throw below leaves an empty list.
    Clear();
    if (stream.remaining() < kCompanyTagSize) return;
    const std::string tag = stream.readBytes(kCompanyTagSize);
    if (tag.compare(0, 3, "Cps") != 0) return;
    const int32_t count = stream.readI32();
    // Bounds the count before memory is reserved for it; an entry takes at least 5 + 12 = 17
    // bytes, so 40 remaining bytes allow 2. Dividing avoids a product that could overflow.
    if (count < 0 || static_cast<size_t>(count) > stream.remaining() / kMinEntrySize) {
        throw MalformedMessageError(kStreamError);
    }
    // A throw while reading an entry frees this local list and leaves m_items untouched.
    std::vector<std::unique_ptr<TSystemCompany>> items;
    items.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        auto item = std::make_unique<TSystemCompany>();
        item->LoadFromStream(stream);
        items.push_back(std::move(item));
    }
    m_items = std::move(items);
}

}  // namespace protocol
