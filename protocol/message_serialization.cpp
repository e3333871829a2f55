// Byte form of TClientServerMessage. Header (4 bytes, never compressed):
// version:2 (1; 0 = an old body without header), kind:2. Body (before
// compression): code:4, parameter text length:4 and text, stream count:4 and
// per stream size:4 and bytes, dataset count:4 and one dataset image each.
// All integers little-endian. The compressed part runs to the end.

#include <string>

#include "protocol/client_server_message.h"
#include "protocol/dataset_image.h"
#include "protocol/errors.h"
#include "protocol/lzrw1.h"
#include "protocol/raw_deflate.h"

namespace protocol {
namespace {

constexpr uint16_t kMessageVersion = 1;

}  // namespace

void TClientServerMessage::writeBody(ByteStream& out) const {
    // A rough size so that a large body is not grown step by step.
    size_t estimate = 64;
    for (const auto& s : m_streams) estimate += 4 + s->size();
    for (const auto& d : m_datasets) estimate += 64 + d->rowCount() * size_t(d->fieldCount()) * 8;
    out.reserve(out.size() + estimate);
    out.writeI32(Code);
    const std::string params = ParamText();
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
        writeBody(target);
    } else {
        ByteStream body;
        writeBody(body);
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

void TClientServerMessage::readBody(ByteStream& in) {
    Code = in.readI32();
    const uint32_t paramLength = in.readU32();
    if (paramLength > 0) loadParamText(in.readBytes(paramLength));

    const uint32_t streamCount = in.readU32();
    if (streamCount > in.remaining() / 4) throw MalformedMessageError("Mensaje: n\xFAmero de streams inv\xE1lido");
    for (uint32_t i = 0; i < streamCount; ++i) {
        auto stream = std::make_unique<ByteStream>();
        const uint32_t size = in.readU32();
        if (size > in.remaining()) throw StreamReadError();
        stream->write(in.data() + in.position(), size);
        in.seek(in.position() + size);
        stream->seek(0);
        m_streams.push_back(std::move(stream));
    }

    const uint32_t datasetCount = in.readU32();
    if (datasetCount > in.remaining()) throw MalformedMessageError("Mensaje: n\xFAmero de datasets inv\xE1lido");
    TDtsStreamConverter converter;
    for (uint32_t i = 0; i < datasetCount; ++i)
        converter.LoadFromStream(in, Dataset(static_cast<int>(i)));
}

void TClientServerMessage::Deserialize(ByteStream& source, const ProtocolLimits& limits) {
    Clear();
    source.seek(0);
    struct ResetPosition {
        ByteStream& s;
        ~ResetPosition() { s.seek(0); }
    } reset{source};

    const uint16_t version = source.readU16();
    if (version == 0) {
        source.seek(0);
        readBody(source);
        return;
    }
    if (version != kMessageVersion) return;  // unknown version: an empty message

    const uint16_t kind = source.readU16();
    if (kind == ckNone) {
        readBody(source);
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
            throw MalformedMessageError("Tipo de compresi\xF3n desconocido: " + std::to_string(kind));
    }
    body.seek(0);
    readBody(body);
}

}  // namespace protocol
