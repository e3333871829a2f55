// Byte form of TClientServerMessage. Header (4 bytes, never compressed):
// version:2 (1; 0 = an old body without header), kind:2. Body (before
// compression): code:4, parameter text length:4 and text, stream count:4 and
// per stream size:4 and bytes, dataset count:4 and one dataset image each.
// All integers little-endian. The compressed part runs to the end.
// The reader applies the caps of protocol_limits.h: the payload's size, the
// decompressed size, the bookkeeping of parameters and streams, and the
// memory of the datasets (or no dataset at all).

#include <algorithm>
#include <string>
#include <unordered_set>

#include "protocol/ascii.h"
#include "protocol/client_server_message.h"
#include "protocol/dataset_image.h"
#include "protocol/errors.h"
#include "protocol/lzrw1.h"
#include "protocol/raw_deflate.h"

namespace protocol {
namespace {

constexpr uint16_t kMessageVersion = 1;
constexpr const char* kTooManyEntries = "Mensaje: demasiados par\xE1metros o streams";

// Parameter names as the message compares them (ASCII case folded).
struct NameHash {
    size_t operator()(std::string_view s) const {
        uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (char c : s) {
            h ^= static_cast<uint8_t>(toUpperAscii(c));
            h *= 1099511628211ull;
        }
        return static_cast<size_t>(h);
    }
};

struct NameEqual {
    bool operator()(std::string_view a, std::string_view b) const {
        return equalsIgnoreCaseAscii(a, b);
    }
};

}  // namespace

void TClientServerMessage::WriteBody(ByteStream& out) const {
    // Room for all but the datasets, each of which sizes its image itself.
    const std::string params = ParamText();
    size_t size = 4 + 4 + params.size() + 4 + 4 + m_datasets.size();
    for (const auto& s : m_streams) size += 4 + s->size();
    out.reserve(out.position() + size);
    out.writeI32(Code);
    out.writeU32(static_cast<uint32_t>(params.size()));
    out.write(params);
    out.writeU32(static_cast<uint32_t>(m_streams.size()));
    for (const auto& s : m_streams) {
        out.writeU32(static_cast<uint32_t>(s->size()));
        out.write(s->data(), s->size());
    }
    out.writeU32(static_cast<uint32_t>(m_datasets.size()));
    TDtsStreamConverter converter;
    for (const auto& d : m_datasets)
        converter.SaveToStream(static_cast<const MemTable*>(d.get()), out, kMessageDatasetFlags);
}

void TClientServerMessage::Serialize(ByteStream& target, int kind) const {
    if (kind < ckNone || kind > ckLzrw1kh)
        throw ProtocolError("Tipo de compresi\xF3n inv\xE1lido: " + std::to_string(kind));
    target.writeU16(kMessageVersion);
    target.writeU16(static_cast<uint16_t>(kind));
    if (kind == ckNone) {
        WriteBody(target);
    } else {
        ByteStream body;
        WriteBody(body);
        if (kind == ckDeflate) {
            deflateRaw(body.data(), body.size(), target);
        } else {
            Tlzrw1 coder;
            coder.compressMode = kind == ckLzh ? CompressMode::Good : CompressMode::Fast;
            body.seek(0);
            coder.Compress(body, target);
        }
    }
    target.seek(0);
}

void TClientServerMessage::LoadParamText(std::string_view text, MemoryBudget& entries) {
    // The names read so far, as views into the text: a hash keeps a text of
    // many lines linear. Deserialize has cleared the parameters before.
    std::unordered_set<std::string_view, NameHash, NameEqual> seen;
    size_t i = 0;
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        const std::string_view line = text.substr(i, end - i);
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        i = end + 1;
        const size_t eq = line.find('=');
        // A line without a name carries no parameter; a repeated name keeps its first value.
        if (eq == std::string_view::npos || eq == 0) continue;
        const std::string_view name = line.substr(0, eq);
        if (!seen.insert(name).second) continue;
        entries.charge(kMessageEntryBytes, kTooManyEntries);
        m_params.emplace_back(std::string(name), std::string(line.substr(eq + 1)));
    }
}

size_t TClientServerMessage::ReadBody(ByteStream& in, const ProtocolLimits& limits) {
    // Parameters and streams hold bytes of the body, which the caps bound;
    // their bookkeeping is charged here so that tiny entries cannot multiply it.
    MemoryBudget entries(limits.maxDecompressedBytes);
    Code = in.readI32();
    const uint32_t paramLength = in.readU32();
    if (paramLength > 0) LoadParamText(in.readBytes(paramLength), entries);
    size_t held = paramLength;

    const uint32_t streamCount = in.readU32();
    if (streamCount > in.remaining() / 4)
        throw MalformedMessageError("Mensaje: n\xFAmero de streams inv\xE1lido");
    entries.chargeEach(streamCount, kMessageEntryBytes, kTooManyEntries);
    for (uint32_t i = 0; i < streamCount; ++i) {
        auto stream = std::make_unique<ByteStream>();
        const uint32_t size = in.readU32();
        if (size > in.remaining()) throw StreamReadError();
        stream->write(in.data() + in.position(), size);
        held += size;
        in.seek(in.position() + size);
        stream->seek(0);
        m_streams.push_back(std::move(stream));
    }

    const uint32_t datasetCount = in.readU32();
    if (datasetCount > in.remaining())
        throw MalformedMessageError("Mensaje: n\xFAmero de datasets inv\xE1lido");
    MemoryBudget datasets(limits.maxDatasetBytes);
    datasets.chargeEach(datasetCount, kTableMemoryBytes, "Mensaje: demasiados datasets");
    TDtsStreamConverter converter;
    for (uint32_t i = 0; i < datasetCount; ++i) {
        // An image whose first byte is 0 is an empty slot, not a dataset.
        if (!limits.allowDatasets && in.remaining() > 0 && in.data()[in.position()] != 0)
            throw MalformedMessageError("Mensaje: datasets no admitidos");
        converter.LoadFromStream(in, Dataset(static_cast<int>(i)), datasets);
    }
    return held + (limits.maxDecompressedBytes - entries.left()) +
           (limits.maxDatasetBytes - datasets.left());
}

void TClientServerMessage::Deserialize(ByteStream& source, const ProtocolLimits& limits) {
    Clear();
    source.seek(0);
    struct ResetPosition {
        ByteStream& s;
        ~ResetPosition() { s.seek(0); }
    } reset{source};

    SharedMemoryBudget* const shared = limits.shared;
    if (!shared) {
        size_t held = 0;
        DecodeInto(source, limits, held);
        return;
    }
    // The body and the datasets built from it may take no more than the
    // budget has left now; a message cut by that (and not by the caps
    // themselves) may fit later.
    ProtocolLimits within = limits;
    const size_t left = shared->available();
    within.maxDecompressedBytes = std::min(limits.maxDecompressedBytes, left);
    within.maxDatasetBytes = std::min(limits.maxDatasetBytes, left);
    const bool narrowed = within.maxDecompressedBytes < limits.maxDecompressedBytes ||
                          within.maxDatasetBytes < limits.maxDatasetBytes;
    size_t held = 0;
    try {
        DecodeInto(source, within, held);
    } catch (const ProtocolError& e) {
        if (narrowed) throw MemoryBudgetExhaustedError(e.what());
        throw;
    }
    if (!shared->take(held)) throw MemoryBudgetExhaustedError("Memoria de pedidos agotada");
    // The budget's owner, when it has one, lives as long as the charge.
    m_budgetCharge = std::shared_ptr<void>(
        nullptr, [shared, owner = shared->weak_from_this().lock(), held](void*) {
            (void)owner;
            shared->give(held);
        });
}

void TClientServerMessage::DecodeInto(ByteStream& source, const ProtocolLimits& limits,
                                      size_t& held) {
    if (source.size() > limits.maxFrameBytes)
        throw MalformedMessageError("Mensaje: tama\xF1o excede el l\xEDmite");
    const uint16_t version = source.readU16();
    if (version == 0) {
        source.seek(0);
        held = ReadBody(source, limits);
        return;
    }
    if (version != kMessageVersion) return;  // unknown version: an empty message

    const uint16_t kind = source.readU16();
    if (kind == ckNone) {
        held = ReadBody(source, limits);
        return;
    }
    ByteStream body;
    switch (kind & 0xFF) {
        case ckDeflate:
            inflateRaw(source.data() + source.position(), source.remaining(), body,
                       limits.maxDecompressedBytes);
            break;
        case ckLzh:
        case ckLzrw1kh: {
            Tlzrw1 coder;
            coder.Decompress(source, body, limits.maxDecompressedBytes);
            break;
        }
        default:
            throw MalformedMessageError("Tipo de compresi\xF3n desconocido: " +
                                        std::to_string(kind));
    }
    body.seek(0);
    held = ReadBody(body, limits);
}

}  // namespace protocol
