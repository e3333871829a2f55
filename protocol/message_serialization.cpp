// Byte form of TClientServerMessage. Header (4 bytes, never compressed):
// version:2 (1; 0 = an old body without header), kind:2. Body (before
// compression): code:4, parameter text length:4 and text, stream count:4 and
// per stream size:4 and bytes, dataset count:4 and one dataset image each.
// All integers little-endian. The compressed part runs to the end.
// The reader applies the caps of protocol_limits.h: the payload's size, the
// decompressed size, the bookkeeping of parameters and streams, and the
// memory of the datasets (or no dataset at all).

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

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

}  // namespace

size_t TClientServerMessage::BodySize(const std::string& params, bool cutting) const {
    TDtsStreamConverter converter;
    size_t size = 4 + 4 + params.size() + 4 + 4;
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const StreamSource* source = i < m_sources.size() ? m_sources[i].get() : nullptr;
        if (!source) {
            size += 4 + m_streams[i]->size();
            continue;
        }
        const uint64_t length = source->size();
        if (length > 0x7FFFFFFFu) throw ProtocolError("Mensaje demasiado grande");
        size += 4 + (cutting ? 0 : static_cast<size_t>(length));
    }
    for (size_t i = 0; i < m_datasets.size(); ++i) {
        const ByteStream* image = i < m_images.size() ? m_images[i].get() : nullptr;
        size +=
            image ? image->size() : converter.ImageSize(m_datasets[i].get(), kMessageDatasetFlags);
    }
    return size;
}

uint8_t* TClientServerMessage::WriteBodyTo(uint8_t* p, const std::string& params,
                                           std::vector<StreamSourceCut>* cuts,
                                           size_t cutOffset) const {
    uint8_t* const begin = p;
    const auto put32 = [&p](uint32_t v) {
        storeU32(p, v);
        p += 4;
    };
    const auto putBytes = [&p](const void* bytes, size_t n) {
        if (n) std::memcpy(p, bytes, n);
        p += n;
    };
    put32(static_cast<uint32_t>(Code));
    put32(static_cast<uint32_t>(params.size()));
    putBytes(params.data(), params.size());
    put32(static_cast<uint32_t>(m_streams.size()));
    for (size_t i = 0; i < m_streams.size(); ++i) {
        const auto& s = m_streams[i];
        const StreamSource* source = i < m_sources.size() ? m_sources[i].get() : nullptr;
        if (!source) {
            put32(static_cast<uint32_t>(s->size()));
            putBytes(s->data(), s->size());
            continue;
        }
        const uint64_t length = source->size();
        put32(static_cast<uint32_t>(length));
        if (cuts) {
            cuts->push_back({cutOffset + static_cast<size_t>(p - begin), m_sources[i]});
            continue;
        }
        if (length && source->readAt(0, p, static_cast<size_t>(length)) != length)
            throw ProtocolError("Mensaje: no se pudo leer el contenido de un stream");
        p += length;
    }
    put32(static_cast<uint32_t>(m_datasets.size()));
    TDtsStreamConverter converter;
    for (size_t i = 0; i < m_datasets.size(); ++i) {
        if (const ByteStream* image = i < m_images.size() ? m_images[i].get() : nullptr) {
            putBytes(image->data(), image->size());
            continue;
        }
        p = converter.WriteImage(m_datasets[i].get(), kMessageDatasetFlags, p);
    }
    return p;
}

void TClientServerMessage::WriteBody(ByteStream& out, std::vector<StreamSourceCut>* cuts,
                                     size_t cutBase) const {
    // Sized first and written in place: a large reply is not copied as it grows.
    const std::string params = ParamText();
    const size_t size = BodySize(params, cuts != nullptr);
    const size_t at = out.position();
    uint8_t* const p = out.writeArea(size);
    if (WriteBodyTo(p, params, cuts, at - cutBase) != p + size)
        throw std::logic_error("Mensaje: tama\xF1o err\xF3neo");
}

size_t TClientServerMessage::SerializedSize() const {
    return 4 + BodySize(ParamText(), false);
}

void TClientServerMessage::SerializeTo(uint8_t* target, size_t size) const {
    const std::string params = ParamText();
    if (size != 4 + BodySize(params, false))
        throw std::logic_error("Mensaje: tama\xF1o err\xF3neo");
    storeU16(target, kMessageVersion);
    storeU16(target + 2, ckNone);
    if (WriteBodyTo(target + 4, params, nullptr, 0) != target + size)
        throw std::logic_error("Mensaje: tama\xF1o err\xF3neo");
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

void TClientServerMessage::SerializeCut(ByteStream& target,
                                        std::vector<StreamSourceCut>& cuts) const {
    const size_t base = target.position();
    target.writeU16(kMessageVersion);
    target.writeU16(ckNone);
    WriteBody(target, &cuts, base);
}

void TClientServerMessage::LoadParamText(std::string_view text, MemoryBudget& entries) {
    // Deserialize has cleared the parameters before; the message's index
    // keeps a text of many lines linear.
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
        if (FindPosition(name) != kNoParam) continue;
        entries.charge(kMessageEntryBytes, kTooManyEntries);
        AppendParam(std::string(name), std::string(line.substr(eq + 1)));
    }
}

void TClientServerMessage::ReadBody(ByteStream& in, const ProtocolLimits& limits,
                                    SharedCharge& charge) {
    // Parameters and streams hold bytes of the body, which the caps bound;
    // their bookkeeping is charged here so that tiny entries cannot multiply
    // it. With a shared budget every part is taken from it before it is built.
    MemoryBudget entries(limits.maxDecompressedBytes, &charge);
    Code = in.readI32();
    const uint32_t paramLength = in.readU32();
    if (paramLength > 0) {
        if (paramLength > in.remaining()) throw StreamReadError();
        charge.take(paramLength);
        // Loaded from the body in place: the text is not copied first.
        LoadParamText(
            std::string_view(reinterpret_cast<const char*>(in.data() + in.position()), paramLength),
            entries);
        in.seek(in.position() + paramLength);
    }

    const uint32_t streamCount = in.readU32();
    if (streamCount > in.remaining() / 4)
        throw MalformedMessageError("Mensaje: n\xFAmero de streams inv\xE1lido");
    entries.chargeEach(streamCount, kMessageEntryBytes, kTooManyEntries);
    for (uint32_t i = 0; i < streamCount; ++i) {
        auto stream = std::make_unique<ByteStream>();
        const uint32_t size = in.readU32();
        if (size > in.remaining()) throw StreamReadError();
        charge.take(size);
        stream->write(in.data() + in.position(), size);
        in.seek(in.position() + size);
        stream->seek(0);
        m_streams.push_back(std::move(stream));
    }

    const uint32_t datasetCount = in.readU32();
    if (datasetCount > in.remaining())
        throw MalformedMessageError("Mensaje: n\xFAmero de datasets inv\xE1lido");
    MemoryBudget datasets(limits.maxDatasetBytes, &charge);
    datasets.chargeEach(datasetCount, kTableMemoryBytes, "Mensaje: demasiados datasets");
    TDtsStreamConverter converter;
    for (uint32_t i = 0; i < datasetCount; ++i) {
        // An image whose first byte is 0 is an empty slot, not a dataset.
        if (!limits.allowDatasets && in.remaining() > 0 && in.data()[in.position()] != 0)
            throw MalformedMessageError("Mensaje: datasets no admitidos");
        converter.LoadFromStream(in, Dataset(static_cast<int>(i)), datasets);
    }
}

void TClientServerMessage::Deserialize(ByteStream& source, const ProtocolLimits& limits) {
    Clear();
    source.seek(0);
    struct ResetPosition {
        ByteStream& s;
        ~ResetPosition() { s.seek(0); }
    } reset{source};

    SharedMemoryBudget* const shared = limits.shared;
    // What the decode takes from the shared budget (nothing without one);
    // given back if it fails.
    SharedCharge charge(shared);
    DecodeInto(source, limits, charge);
    if (!shared) return;
    const size_t held = charge.release();
    // The budget's owner, when it has one, lives as long as the charge.
    m_budgetCharge = std::shared_ptr<void>(
        nullptr, [shared, owner = shared->weak_from_this().lock(), held](void*) {
            (void)owner;
            shared->give(held);
        });
}

void TClientServerMessage::DecodeInto(ByteStream& source, const ProtocolLimits& limits,
                                      SharedCharge& charge) {
    if (source.size() > limits.maxFrameBytes)
        throw MalformedMessageError("Mensaje: tama\xF1o excede el l\xEDmite");
    const uint16_t version = source.readU16();
    if (version == 0) {
        source.seek(0);
        ReadBody(source, limits, charge);
        return;
    }
    if (version != kMessageVersion) return;  // unknown version: an empty message

    const uint16_t kind = source.readU16();
    if (kind == ckNone) {
        ReadBody(source, limits, charge);
        return;
    }
    // The decompressed body lives until the decode ends; against a shared
    // budget it is taken, at its full size, before it is allocated.
    size_t bodyCharge = 0;
    {
        ByteStream body;
        switch (kind & 0xFF) {
            case ckDeflate: {
                const uint8_t* data = source.data() + source.position();
                size_t cap = limits.maxDecompressedBytes;
                if (limits.shared) {
                    // A first pass finds the exact size, which is taken whole
                    // and allocated once.
                    // It stops at what the budget has left: a request that
                    // waits for room costs little each time it is tried.
                    const size_t within = std::min(cap, limits.shared->available());
                    try {
                        cap = inflatedSize(data, source.remaining(), within);
                    } catch (const DeflateLimitError&) {
                        if (within < cap)
                            throw MemoryBudgetExhaustedError("Memoria de pedidos agotada");
                        throw;
                    }
                    charge.take(cap);
                    bodyCharge = cap;
                    body.reserve(cap);
                }
                inflateRaw(data, source.remaining(), body, cap);
                break;
            }
            case ckLzh:
            case ckLzrw1kh: {
                if (limits.shared && source.remaining() >= 8) {
                    // The container declares its size (its coder refuses one
                    // past the cap, and a body that is not that size).
                    const int32_t declared =
                        static_cast<int32_t>(loadU32(source.data() + source.position() + 4));
                    if (declared > 0 && size_t(declared) <= limits.maxDecompressedBytes) {
                        charge.take(size_t(declared));
                        bodyCharge = size_t(declared);
                        body.reserve(size_t(declared));
                    }
                }
                Tlzrw1 coder;
                coder.Decompress(source, body, limits.maxDecompressedBytes);
                break;
            }
            default:
                throw MalformedMessageError("Tipo de compresi\xF3n desconocido: " +
                                            std::to_string(kind));
        }
        body.seek(0);
        ReadBody(body, limits, charge);
    }
    charge.give(bodyCharge);
}

}  // namespace protocol
