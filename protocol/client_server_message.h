#pragma once
// TClientServerMessage: the one request, reply and push message of both
// programs: a 32-bit code, named typed parameters, byte streams and datasets.
//
// Parameter values are typed texts whose first letter is the kind: "BT"/"BF",
// "I" + decimal, "F" + number ("." as point, at most 6 decimals, no trailing
// zeros), "S" + text (CR stored as character 1, LF as character 2), "D" +
// yyyymmdd, "T" + yyyymmddhhnnsszzz. Names compare without regard to case and
// keep the order of their first setting. Getters convert between kinds and
// never throw.
//
// The message owns its streams and datasets; Stream() and Dataset() hand out
// references that stay valid until the message is cleared, assigned over or
// destroyed. No lock: one thread uses a message at a time (copy it with
// Assign before handing it to another thread).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/date_time.h"
#include "protocol/mem_table.h"
#include "protocol/message_fields.h"
#include "protocol/protocol_limits.h"

namespace protocol {

enum CompressionKind : uint16_t {
    ckNone = 0,
    ckDeflate = 1,
    ckLzh = 2,
    ckLzrw1kh = 3,
};

// The bytes of a stream that stay where they are (a file, say) until the
// message is serialised or sent: the frame writer reads them in pieces. The
// bytes must not change while a message refers to them. Any thread.
class StreamSource {
  public:
    virtual ~StreamSource() = default;
    virtual uint64_t size() const = 0;
    // Reads up to n bytes from the offset into dst; answers how many (fewer
    // than asked only at the end, 0 at an error).
    virtual size_t readAt(uint64_t offset, uint8_t* dst, size_t n) const = 0;
};

// One place of a serialised message where a source's bytes go.
struct StreamSourceCut {
    size_t offset = 0;  // in the serialised bytes
    std::shared_ptr<const StreamSource> source;
};

class TClientServerMessage {
  public:
    static constexpr size_t kMaxDescriptionLength = 100;

    int32_t Code = reply::kNone;

    TClientServerMessage() = default;
    TClientServerMessage(const TClientServerMessage&) = delete;
    TClientServerMessage& operator=(const TClientServerMessage&) = delete;
    TClientServerMessage(TClientServerMessage&&) noexcept = default;
    TClientServerMessage& operator=(TClientServerMessage&&) noexcept = default;

    void Clear();
    // Clears this message and copies the source's code and parameters. With
    // move, the source's streams and datasets are handed over and its
    // parameters cleared (its code stays); without, they are deep-copied
    // (datasets positioned on their first row, streams at the source's position).
    void Assign(TClientServerMessage& source, bool move);

    int ParamCount() const { return static_cast<int>(m_params.size()); }
    int StreamCount() const { return static_cast<int>(m_streams.size()); }
    int DatasetCount() const { return static_cast<int>(m_datasets.size()); }

    void SetAsString(std::string_view name, std::string_view text);
    void SetAsInteger(std::string_view name, int32_t value);
    void SetAsFloat(std::string_view name, double value);
    void SetAsBoolean(std::string_view name, bool value);
    void SetAsDate(std::string_view name, DateTime value);
    void SetAsDateTime(std::string_view name, DateTime value);

    std::string GetAsString(std::string_view name) const;
    int32_t GetAsInteger(std::string_view name) const;
    double GetAsFloat(std::string_view name) const;
    DateTime GetAsDateTime(std::string_view name) const;
    DateTime GetAsDate(std::string_view name) const;
    bool GetAsBoolean(std::string_view name) const;

    // The stored typed text ("S..." "I..."), empty when absent; and its setter,
    // used by the configuration store which keeps the same texts.
    std::string GetTypedValue(std::string_view name) const;
    void SetTypedValue(std::string_view name, std::string_view typedValue);
    bool HasParam(std::string_view name) const { return Find(name) != nullptr; }
    void RemoveParam(std::string_view name);
    // Parameters in order, as (name, typed value).
    const std::vector<std::pair<std::string, std::string>>& Params() const { return m_params; }

    // Sets MESSAGE_DESC to the first 100 characters of the text when it is empty.
    void SetDefaultDescription(std::string_view text);
    std::string GetMessageDesc() const { return GetAsString(field::kMessageDesc); }

    // Appends empty streams or datasets until the index exists. Negative
    // indexes throw std::out_of_range.
    ByteStream& Stream(int index);
    MemTable& Dataset(int index);
    // The dataset at that index becomes a copy of the source (see MemTable::copyFrom).
    void CopyDataset(int index, const MemTable& source, bool withStructure);
    // The dataset at that index is the image given, written as it is when
    // the message is serialised (a producer of large replies writes its rows
    // straight into their image: DatasetImageWriter). The image must be one
    // whole dataset image from its first byte. Dataset() of that index reads
    // the image into the table first, as a peer reads it (positioned on its
    // first row, a date or time of 0 as NULL), and drops the image.
    void SetDatasetImage(int index, ByteStream image);

    // The stream at that index becomes empty and takes its bytes from the
    // source when the message is serialised (Serialize reads them whole;
    // SerializeCut leaves them where they are). The source is shared by
    // copies (Assign) and dropped by Clear.
    void SetStreamSource(int index, std::shared_ptr<const StreamSource> source);
    const StreamSource* StreamSourceOf(int index) const;
    bool HasStreamSources() const;

    // The parameter lines, each NAME=value followed by CR LF.
    std::string ParamText() const;

    // Appends the serialised message at the target's position (callers pass
    // an empty stream) and sets the target's position to 0. Throws
    // ProtocolError for a kind outside 0..3 and for a coder failure.
    void Serialize(ByteStream& target, int kind) const;
    // Serialize with kind 0, but the bytes of each stream with a source are
    // left out: the cuts say, in order, where each source's bytes belong in
    // what was written (offsets from the target's position at the call).
    void SerializeCut(ByteStream& target, std::vector<StreamSourceCut>& cuts) const;
    // The bytes Serialize writes with kind 0, and those bytes written into
    // the memory given (exactly that size): for a frame built in place.
    size_t SerializedSize() const;
    void SerializeTo(uint8_t* target, size_t size) const;
    // Replaces the content of this message by the message the source holds
    // from its first byte; leaves the source's position at 0. The limits bound
    // what the source may make us allocate (see protocol_limits.h): a session
    // passes ProtocolLimits::beforeLogin() until it has logged in and its
    // settings' caps (ProtocolLimits::afterLogin) afterwards. Throws
    // ProtocolError (StreamReadError, MalformedMessageError, codec errors) for
    // a malformed message or one past the limits; the message may then be
    // partly filled.
    void Deserialize(ByteStream& source, const ProtocolLimits& limits = ProtocolLimits());

  private:
    static constexpr size_t kNoParam = static_cast<size_t>(-1);
    // Parameters past this many are found through m_index.
    static constexpr size_t kIndexFrom = 16;

    const std::string* Find(std::string_view name) const;
    // The parameter's position in m_params, kNoParam when absent.
    size_t FindPosition(std::string_view name) const;
    void SetRaw(std::string_view name, std::string value);
    // Appends a parameter whose name is not there yet, keeping the index.
    void AppendParam(std::string name, std::string value);
    void RebuildIndex();
    void PlaceInIndex(size_t position);
    // With cuts, a stream with a source is left out and its place recorded;
    // without, its bytes are read from the source.
    void WriteBody(ByteStream& out, std::vector<StreamSourceCut>* cuts = nullptr,
                   size_t cutBase = 0) const;
    // The body's bytes (without those of streams with a source when
    // cutting), and the body written at p; the cuts' offsets count from
    // cutOffset at p. Throws ProtocolError for a source past the largest
    // frame.
    size_t BodySize(const std::string& params, bool cutting) const;
    uint8_t* WriteBodyTo(uint8_t* p, const std::string& params, std::vector<StreamSourceCut>* cuts,
                         size_t cutOffset) const;
    // Takes what the decoded body holds from the charge (see
    // ProtocolLimits::shared) before building it.
    void ReadBody(ByteStream& in, const ProtocolLimits& limits, SharedCharge& charge);
    void DecodeInto(ByteStream& source, const ProtocolLimits& limits, SharedCharge& charge);
    void LoadParamText(std::string_view text, MemoryBudget& entries);

    std::vector<std::pair<std::string, std::string>> m_params;
    // Once there are kIndexFrom parameters or more, each one's position + 1
    // by the hash of its name (open addressing, 0 an empty slot, at least
    // twice as many slots as parameters), so that finding a name costs the
    // same among 60,000 parameters as among ten; empty below that.
    std::vector<uint32_t> m_index;
    std::vector<std::unique_ptr<ByteStream>> m_streams;
    // The sources of streams, by index (shorter than m_streams, or null,
    // where a stream holds its bytes).
    std::vector<std::shared_ptr<const StreamSource>> m_sources;
    std::vector<std::unique_ptr<MemTable>> m_datasets;
    // The images of datasets, by index (shorter than m_datasets, or null,
    // where the table holds the rows).
    std::vector<std::unique_ptr<ByteStream>> m_images;
    // What the decoded message took from a shared budget, given back when
    // it goes (Clear, destruction, or with the content to an Assign target).
    std::shared_ptr<void> m_budgetCharge;
};

}  // namespace protocol
