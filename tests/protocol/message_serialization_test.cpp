/*
 * Checks how a message becomes bytes and comes back, and how a decoder cuts a byte stream into
 * frames. Serialize writes a four-byte header with version and kind, then a body, compressed for
 * kinds other than ckNone, that holds code, parameter text, streams and datasets. encodeFrame puts
 * a four-byte length in front. On the receiving side, pieces go into FrameDecoder::append, next is
 * called until it needs more, and a finished payload goes to Deserialize. When admission is
 * required, next stops at a large frame until the caller answers with admit or skip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "protocol/client_server_message.h"
#include "protocol/errors.h"
#include "protocol/frame.h"
#include "protocol/raw_deflate.h"

namespace protocol {
namespace {

// Serialize must leave the stream rewound, so that the caller can send or read it from the start
// without seeking.
std::vector<uint8_t> serialize(const TClientServerMessage& m, int kind) {
    ByteStream out;
    m.Serialize(out, kind);
    EXPECT_EQ(out.position(), 0u);
    return out.toVector();
}

// The bytes are taken by value and moved into the stream, so the caller's own vector stays usable
// for the next attempt.
void deserialize(TClientServerMessage& m, std::vector<uint8_t> bytes) {
    ByteStream in(std::move(bytes));
    m.Deserialize(in);
    EXPECT_EQ(in.position(), 0u);
}

// A message with every kind of content, for round trips.
void fill(TClientServerMessage& m) {
    m.Code = 1;
    m.SetAsString("Server", "EMPLOYEES_INFO");
    m.SetAsString("Text", "l\xEDnea 1\r\nl\xEDnea 2");
    m.SetAsInteger("RequestID", 42);
    m.SetAsFloat("StatusPercent", 12.5);
    m.SetAsBoolean("Flag", true);
    m.SetAsDateTime("When", DateTime::fromDays(45322.5));
    m.Stream(0).write("stream zero");
    // Asking for a stream by index is enough to create it.
    m.Stream(1);  // empty
    m.Stream(2).write(std::string(100000, 'z'));
    MemTable& t = m.Dataset(0);
    t.addFieldDef({"UUID", FieldType::String, 22});
    t.addFieldDef({"N", FieldType::Integer});
    t.open();
    for (int i = 0; i < 50; ++i) {
        t.append();
        t.setString(0, "row" + std::to_string(i));
        // Rows divisible by 3 keep NULL in N; expectFilled relies on this for rows 3 and 4.
        if (i % 3) t.setInteger(1, i);
    }
    // Naming index 2 also brings index 1 into being, so three datasets travel, two of them without
    // fields or rows.
    m.Dataset(2);  // never opened
}

void expectFilled(TClientServerMessage& m) {
    EXPECT_EQ(m.Code, 1);
    // The name was set as "Server", so the lookup must disregard case.
    EXPECT_EQ(m.GetAsString("server"), "EMPLOYEES_INFO");
    EXPECT_EQ(m.GetAsString("Text"), "l\xEDnea 1\r\nl\xEDnea 2");
    EXPECT_EQ(m.GetAsInteger("RequestID"), 42);
    EXPECT_DOUBLE_EQ(m.GetAsFloat("StatusPercent"), 12.5);
    EXPECT_TRUE(m.GetAsBoolean("Flag"));
    EXPECT_EQ(m.GetAsDateTime("When"), DateTime::fromDays(45322.5));
    ASSERT_EQ(m.StreamCount(), 3);
    EXPECT_EQ(m.Stream(0).view(), "stream zero");
    // A received stream has to stand at its start, ready to be read.
    EXPECT_EQ(m.Stream(0).position(), 0u);
    EXPECT_EQ(m.Stream(1).size(), 0u);
    EXPECT_EQ(m.Stream(2).size(), 100000u);
    ASSERT_EQ(m.DatasetCount(), 3);
    MemTable& t = m.Dataset(0);
    ASSERT_EQ(t.rowCount(), 50u);
    t.moveTo(4);
    EXPECT_EQ(t.asString(0), "row4");
    EXPECT_EQ(t.asInteger(1), 4);
    t.moveTo(3);
    EXPECT_TRUE(t.isNull(1));
    EXPECT_FALSE(m.Dataset(1).active());
    EXPECT_FALSE(m.Dataset(2).active());
}

TEST(MessageSerialization, EmptyMessageIsTwentyBytes) {
    TClientServerMessage m;
    const std::vector<uint8_t> bytes = serialize(m, ckNone);
    // Four bytes of header (version 1, kind 0), then four little-endian 32-bit values: code -1,
    // parameter length 0, stream count 0 and dataset count 0. That makes 4 + 16 = 20.
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,
                                           0, 0, 0, 0, 0,    0,    0,    0,    0, 0};
    EXPECT_EQ(bytes, expected);
    const std::vector<uint8_t> frame = encodeFrame(m, ckNone);
    ASSERT_EQ(frame.size(), 24u);
    // The frame's length is big-endian, unlike the numbers in the body, and does not count its own
    // four bytes: 0x14 is 20, for a frame of 24.
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4),
              (std::vector<uint8_t>{0, 0, 0, 0x14}));
}

TEST(MessageSerialization, ParameterTextLength) {
    TClientServerMessage m;
    m.SetAsString("Server", "LOGIN");
    const std::vector<uint8_t> bytes = serialize(m, ckNone);
    // The length stands after header and code, at offset 8, and the text starts at 12. A type
    // letter goes before the value: "Server" 6, "=" 1, "S" 1, "LOGIN" 5 and the line end 2 give
    // 15.
    EXPECT_EQ(loadU32(bytes.data() + 8), 15u);
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 27), "Server=SLOGIN\r\n");
}

TEST(MessageSerialization, RoundTripEveryKind) {
    for (int kind : {ckNone, ckDeflate, ckLzh, ckLzrw1kh}) {
        TClientServerMessage m;
        fill(m);
        TClientServerMessage back;
        deserialize(back, serialize(m, kind));
        SCOPED_TRACE(kind);
        expectFilled(back);
    }
}

TEST(MessageSerialization, KindOneIsPlainRawDeflate) {
    TClientServerMessage m;
    fill(m);
    const std::vector<uint8_t> plain = serialize(m, ckNone);
    const std::vector<uint8_t> packed = serialize(m, ckDeflate);
    ByteStream inflated;
    // The first four bytes are the header, which stays uncompressed; the rest must inflate to the
    // plain body with nothing else around it.
    inflateRaw(packed.data() + 4, packed.size() - 4, inflated, 1 << 24);
    EXPECT_EQ(inflated.toVector(), std::vector<uint8_t>(plain.begin() + 4, plain.end()));
}

TEST(MessageSerialization, VersionZeroAndUnknownVersions) {
    TClientServerMessage m;
    m.Code = 9;
    m.SetAsString("Server", "X");
    std::vector<uint8_t> bytes = serialize(m, ckNone);
    // The old form: a body with no header.
    std::vector<uint8_t> old(bytes.begin() + 4, bytes.end());
    ASSERT_EQ(old[0], 9);
    // The first two bytes are read as the version, so they must be zero for the headerless form.
    // They also belong to the code, since the body starts at byte 0: 0, 0, 9, 0 is 9 << 16 in
    // little-endian order.
    old[0] = 0;  // a body whose code's low bytes read as version 0
    old[1] = 0;
    old[2] = 9;
    TClientServerMessage back;
    deserialize(back, old);
    EXPECT_EQ(back.Code, 9 << 16);
    EXPECT_EQ(back.GetAsString("Server"), "X");

    // An unknown version does not throw. It leaves the message reset, and back still held a code
    // and a parameter from the call before, so this shows they are cleared.
    bytes[0] = 2;
    deserialize(back, bytes);
    EXPECT_EQ(back.Code, -1);
    EXPECT_EQ(back.ParamCount(), 0);
}

TEST(MessageSerialization, KindTwoHeaderOverFastContainer) {
    TClientServerMessage m;
    fill(m);
    std::vector<uint8_t> bytes = serialize(m, ckLzrw1kh);
    ASSERT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "WRZL");
    // The container names itself with its first four bytes, so a body of this form is read
    // correctly although the header gives another kind.
    bytes[2] = ckLzh;
    TClientServerMessage back;
    deserialize(back, bytes);
    expectFilled(back);
}

TEST(MessageSerialization, RefusedInputs) {
    TClientServerMessage m;
    fill(m);
    const std::vector<uint8_t> plain = serialize(m, ckNone);
    const std::vector<uint8_t> fast = serialize(m, ckLzrw1kh);
    const std::vector<uint8_t> deflated = serialize(m, ckDeflate);

    std::vector<std::pair<const char*, std::vector<uint8_t>>> cases;
    cases.push_back({"one byte", {1}});
    cases.push_back({"header only", {1, 0, 0, 0}});
    cases.push_back({"truncated plain body",
                     std::vector<uint8_t>(plain.begin(), plain.begin() + plain.size() / 2)});
    cases.push_back(
        {"truncated fast container", std::vector<uint8_t>(fast.begin(), fast.end() - 7)});
    cases.push_back(
        {"truncated deflate", std::vector<uint8_t>(deflated.begin(), deflated.end() - 5)});
    std::vector<uint8_t> kind4 = plain;
    kind4[2] = 4;
    cases.push_back({"kind 4", kind4});
    // The kind is changed to 0x103. This one is kept out of the refused cases and must decode
    // normally at the end.
    std::vector<uint8_t> kind0x103 = fast;
    kind0x103[3] = 1;  // low byte 3 is still read
    // The parameter length is 0x7FFFFFFF with no bytes behind it. The two inputs after it do the
    // same with the later counts: 0xFFFFFFFF streams at offset 12 and 65535 datasets at offset 16.
    std::vector<uint8_t> hugeParam = {1, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
    cases.push_back({"parameter length past the end", hugeParam});
    std::vector<uint8_t> manyStreams = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    cases.push_back({"stream count past the end", manyStreams});
    std::vector<uint8_t> manyDatasets = {1, 0, 0, 0, 1, 0, 0,    0,    0, 0,
                                         0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0};
    cases.push_back({"dataset count past the end", manyDatasets});

    for (auto& [name, bytes] : cases) {
        TClientServerMessage back;
        ByteStream in(bytes);
        EXPECT_THROW(back.Deserialize(in), ProtocolError) << name;
    }
    TClientServerMessage back;
    deserialize(back, kind0x103);
    expectFilled(back);
}

TEST(MessageSerialization, DecompressedSizeIsCapped) {
    TClientServerMessage m;
    m.Stream(0).write(std::string(1 << 20, 'a'));
    for (int kind : {ckDeflate, ckLzh, ckLzrw1kh}) {
        ByteStream bytes(serialize(m, kind));
        TClientServerMessage back;
        ProtocolLimits limits;
        // The stream alone expands to 1048576 bytes, twice this limit, though it is small when
        // compressed; the check must therefore look at the output size.
        limits.maxDecompressedBytes = 1 << 19;
        EXPECT_THROW(back.Deserialize(bytes, limits), ProtocolError) << kind;
        limits.maxDecompressedBytes = 2 << 20;
        // This reads the same stream object again, so the refused attempt must leave it readable
        // from its start.
        EXPECT_NO_THROW(back.Deserialize(bytes, limits)) << kind;
    }
}

TEST(MessageSerialization, SerializeRefusesUnknownKind) {
    TClientServerMessage m;
    ByteStream out;
    EXPECT_THROW(m.Serialize(out, 4), ProtocolError);
    EXPECT_THROW(m.Serialize(out, -1), ProtocolError);
    // The kind is checked before anything is written, so a refused call leaves the output empty.
    EXPECT_EQ(out.size(), 0u);
}

TEST(FrameDecoder, CutsFramesFromPieces) {
    TClientServerMessage a, b;
    a.SetAsString("Server", "A");
    b.SetAsString("Server", "B");
    b.Stream(0).write(std::string(5000, 'b'));
    std::vector<uint8_t> wire = encodeFrame(a, ckNone);
    const std::vector<uint8_t> second = encodeFrame(b, ckDeflate);
    wire.insert(wire.end(), second.begin(), second.end());

    FrameDecoder decoder;
    std::vector<std::string> servers;
    std::mt19937 rng(7);
    size_t pos = 0;
    size_t cut = 0;  // bytes of the frames cut so far
    for (int guard = 0; guard < 10000 && pos < wire.size(); ++guard) {
        // Pieces of 1 to 7 bytes can split even the four-byte length, and one piece can end a
        // frame and begin the next.
        const size_t n = std::min<size_t>(wire.size() - pos, 1 + rng() % 7);
        decoder.append(wire.data() + pos, n);
        pos += n;
        ByteStream payload;
        // One append may complete more than one frame, so next is asked until it has none left.
        while (decoder.next(payload) == FrameDecoder::Result::Frame) {
            cut += kFrameHeaderBytes + payload.size();
            TClientServerMessage m;
            m.Deserialize(payload);
            servers.push_back(m.GetAsString("Server"));
        }
        // What is held is exactly the begun frame.
        ASSERT_EQ(decoder.buffered(), pos - cut);
    }
    EXPECT_EQ(servers, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(FrameDecoder, NegativeOrOversizedCountBreaks) {
    // The length is a signed big-endian number. The first two are negative, and 0x1001 is 4097,
    // one more than the limit given to the decoder.
    const std::vector<std::vector<uint8_t>> headers = {
        {0xFF, 0xFF, 0xFF, 0xFF}, {0x80, 0, 0, 0}, {0, 0, 0x10, 0x01}};
    for (const auto& h : headers) {
        FrameDecoder decoder(4096);
        decoder.append(h.data(), h.size());
        ByteStream payload;
        EXPECT_EQ(decoder.next(payload), FrameDecoder::Result::Broken);
        // A broken decoder stays broken, because the start of the next frame can no longer be
        // found.
        EXPECT_EQ(decoder.next(payload), FrameDecoder::Result::Broken);
    }
    FrameDecoder decoder(4096);
    // 0x1000 is 4096, exactly the limit, and is accepted; wanted() then names the whole body still
    // to come.
    const uint8_t exact[] = {0, 0, 0x10, 0};
    decoder.append(exact, 4);
    ByteStream payload;
    EXPECT_EQ(decoder.next(payload), FrameDecoder::Result::NeedMore);
    EXPECT_EQ(decoder.wanted(), 4096u);
}

// A stream source over bytes in memory; fails (answers 0) from `failAt` on.
class BytesSource final : public StreamSource {
  public:
    explicit BytesSource(std::string bytes, uint64_t failAt = UINT64_MAX)
        : m_bytes(std::move(bytes)), m_failAt(failAt) {}
    uint64_t size() const override { return m_bytes.size(); }
    // Reads may come up short. With failAt 1000, a request for 4096 bytes at offset 0 gives 1000
    // and the next one at 1000 gives 0, while size() goes on reporting the full length.
    size_t readAt(uint64_t offset, uint8_t* dst, size_t n) const override {
        if (offset >= m_failAt || offset >= m_bytes.size()) return 0;
        // The check above guarantees that offset is below both bounds, so neither subtraction can
        // wrap around.
        n = std::min<size_t>({n, m_bytes.size() - offset, size_t(m_failAt - offset)});
        std::memcpy(dst, m_bytes.data() + offset, n);
        return n;
    }

  private:
    std::string m_bytes;
    uint64_t m_failAt;
};

// The frame a cut encoding stands for: its bytes with each source read in.
std::vector<uint8_t> joined(const std::vector<uint8_t>& bytes,
                            const std::vector<StreamSourceCut>& cuts) {
    std::vector<uint8_t> whole;
    size_t at = 0;
    for (const auto& cut : cuts) {
        // Offsets count within the cut bytes, without the source data already inserted, and come
        // in rising order; at therefore moves through bytes and not through whole.
        whole.insert(whole.end(), bytes.begin() + static_cast<ptrdiff_t>(at),
                     bytes.begin() + static_cast<ptrdiff_t>(cut.offset));
        at = cut.offset;
        std::vector<uint8_t> piece(cut.source->size());
        EXPECT_EQ(cut.source->readAt(0, piece.data(), piece.size()), piece.size());
        whole.insert(whole.end(), piece.begin(), piece.end());
    }
    whole.insert(whole.end(), bytes.begin() + static_cast<ptrdiff_t>(at), bytes.end());
    return whole;
}

// A stream whose bytes stay in a source goes on the wire exactly as the
// same bytes held in the message would, cut or read whole; copies share it.
TEST(MessageSerialization, AStreamFromASourceIsWrittenAsItsBytesWouldBe) {
    const std::string file(300000, 'f');
    const std::string second = "segundo";
    TClientServerMessage held;
    fill(held);
    held.Stream(3).write(file);
    held.Stream(4).write(second);
    TClientServerMessage sourced;
    fill(sourced);
    sourced.SetStreamSource(3, std::make_shared<BytesSource>(file));
    sourced.SetStreamSource(4, std::make_shared<BytesSource>(second));
    EXPECT_TRUE(sourced.HasStreamSources());
    // The stream's own size stays 0, since its bytes are still in the source; code that needs the
    // real length cannot take it from here.
    EXPECT_EQ(sourced.Stream(3).size(), 0u);

    const std::vector<uint8_t> expected = encodeFrame(held, ckNone);
    EXPECT_EQ(encodeFrame(sourced, ckNone), expected);
    std::vector<StreamSourceCut> cuts;
    const std::vector<uint8_t> cut = encodeFrameCut(sourced, cuts);
    ASSERT_EQ(cuts.size(), 2u);
    // The cut frame lacks exactly the 300000 and 7 source bytes. Its length fields must count them
    // all the same, or the joined result would differ from the expected frame.
    EXPECT_EQ(cut.size(), expected.size() - file.size() - second.size());
    EXPECT_EQ(joined(cut, cuts), expected);
    // Compressed kinds read the source whole.
    EXPECT_EQ(serialize(sourced, ckDeflate), serialize(held, ckDeflate));

    TClientServerMessage copy;
    copy.Assign(sourced, false);
    // The copy is compared with a copy of the held message made by the same call, so the check is
    // about the source alone and not about what else Assign does.
    TClientServerMessage heldCopy;
    heldCopy.Assign(held, false);
    EXPECT_EQ(encodeFrame(copy, ckNone), encodeFrame(heldCopy, ckNone));
    TClientServerMessage moved;
    moved.Assign(sourced, true);
    // Assigning with true takes the sources away from the original, unlike the copy above, after
    // which sourced was still complete.
    EXPECT_FALSE(sourced.HasStreamSources());
    EXPECT_EQ(encodeFrame(moved, ckNone), expected);
    moved.Clear();
    EXPECT_FALSE(moved.HasStreamSources());

    // A source that cannot be read whole fails the encoding.
    TClientServerMessage broken;
    // The source announces 300000 bytes but stops at 1000; encoding must throw and not send a
    // frame shorter than its length.
    broken.SetStreamSource(0, std::make_shared<BytesSource>(file, 1000));
    EXPECT_THROW(encodeFrame(broken, ckNone), ProtocolError);
}

// With admission asked for, a large frame holds nothing of its body until
// it is admitted; a skipped one is read to its end and hands its first
// bytes, which still name the request (plain or Deflate).
TEST(FrameDecoder, ALargeFrameWaitsForItsAdmissionOrIsSkippedKeepingItsHead) {
    for (int kind : {ckNone, ckDeflate}) {
        SCOPED_TRACE(kind);
        TClientServerMessage big;
        big.SetAsString("Server", "GRANDE");
        big.SetAsInteger("RequestID", 77);
        std::mt19937 rng(3);
        // Random bytes hardly compress, so the frame stays above the 100000-byte threshold for
        // Deflate as well.
        std::string noise(200000, ' ');
        for (char& c : noise) c = static_cast<char>(rng());
        big.Stream(0).write(noise);
        TClientServerMessage small;
        small.SetAsString("Server", "CHICO");
        std::vector<uint8_t> wire = encodeFrame(big, kind);
        const size_t bigFrame = wire.size() - kFrameHeaderBytes;
        // The stream is big, big, small: the first is admitted, the second skipped, and the small
        // one is below the threshold and must still come out right after the skipped bytes.
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint8_t> again =
                i == 0 ? encodeFrame(big, kind) : encodeFrame(small, kind);
            wire.insert(wire.end(), again.begin(), again.end());
        }

        FrameDecoder decoder;
        decoder.requireAdmission(100000);
        std::vector<std::string> seen;
        size_t pos = 0;
        int admits = 0;
        for (int guard = 0; guard < 100000 && pos < wire.size(); ++guard) {
            const size_t n = std::min<size_t>(wire.size() - pos, 4096);
            decoder.append(wire.data() + pos, n);
            pos += n;
            // Admit and Skipped are steps on the way, after which the decoder may have more to
            // give, so it is asked again until it needs bytes.
            for (int inner = 0; inner < 100; ++inner) {
                ByteStream payload;
                const auto result = decoder.next(payload);
                if (result == FrameDecoder::Result::NeedMore) break;
                if (result == FrameDecoder::Result::Admit) {
                    ASSERT_EQ(decoder.pendingCount(), bigFrame);
                    // Nothing of the body is held before the answer, and
                    // asking again answers the same.
                    EXPECT_EQ(decoder.next(payload), FrameDecoder::Result::Admit);
                    if (admits++ == 0) {
                        decoder.admit();
                    } else {
                        // The argument is how many leading bytes to keep; the rest of the frame is
                        // consumed without being stored.
                        decoder.skip(64 * 1024);
                    }
                    continue;
                }
                if (result == FrameDecoder::Result::Skipped) {
                    EXPECT_EQ(payload.size(), 64u * 1024);
                    // The kept head is a frame cut off in the middle, which Deserialize would
                    // refuse. peekRequest makes do with it because the parameters come before the
                    // stream.
                    const RequestPeek peek = peekRequest(payload.data(), payload.size());
                    EXPECT_EQ(peek.requestID, 77);
                    EXPECT_EQ(peek.server, "GRANDE");
                    seen.push_back("skipped");
                    continue;
                }
                ASSERT_EQ(result, FrameDecoder::Result::Frame);
                TClientServerMessage m;
                m.Deserialize(payload);
                seen.push_back(m.GetAsString("Server"));
            }
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"GRANDE", "skipped", "CHICO"}));
        EXPECT_EQ(decoder.buffered(), 0u);
    }
    // Bytes that name nothing give nothing, and never throw.
    const uint8_t junk[] = {1, 0, 1, 0, 0xFF, 0xFF};
    EXPECT_EQ(peekRequest(junk, sizeof junk).requestID, 0);
    EXPECT_EQ(peekRequest(junk, 1).requestID, 0);
}

// A message whose RequestID and command name come after 100 KiB of other
// parameter lines.
TClientServerMessage lateRequestID() {
    TClientServerMessage m;
    // A line such as "PAD0=Sppp" takes 55 bytes plus the digits of its number, which adds up to
    // 110000 + 6890 = 116890 bytes ahead of the Server line.
    for (int i = 0; i < 2000; ++i) m.SetAsString("PAD" + std::to_string(i), std::string(48, 'p'));
    m.SetAsString("Server", "TARDE");
    m.SetAsInteger("RequestID", 4242);
    return m;
}

// The RequestID is found wherever it stands in the parameter text: in a
// whole payload (plain, or Deflate inflated a piece at a time), and in a
// skipped plain frame as its bytes go by, of which only the first are kept.
TEST(FrameDecoder, ARequestIDAfterLongParametersIsFoundWhereverItStands) {
    const TClientServerMessage m = lateRequestID();
    for (int kind : {ckNone, ckDeflate}) {
        SCOPED_TRACE(kind);
        const std::vector<uint8_t> wire = encodeFrame(m, kind);
        const uint8_t* payload = wire.data() + kFrameHeaderBytes;
        const size_t size = wire.size() - kFrameHeaderBytes;
        // A plain payload is searched without needing a larger limit. For Deflate the default
        // third argument stops the inflating before the line is reached, and 0 stands for not
        // found.
        EXPECT_EQ(peekRequest(payload, size).requestID, kind == ckNone ? 4242 : 0);
        // 1 MiB is well above the 116890 bytes in front, so the inflated text is searched far
        // enough.
        const RequestPeek whole = peekRequest(payload, size, size_t{1} << 20);
        EXPECT_EQ(whole.requestID, 4242);
        EXPECT_EQ(whole.server, "TARDE");
        // Cut short before the line: nothing, never a wrong number.
        EXPECT_EQ(peekRequest(payload, size / 2, size_t{1} << 20).requestID, 0);
    }
    const std::vector<uint8_t> wire = encodeFrame(m, ckNone);
    for (const auto how :
         {FrameDecoder::Admission::Announced, FrameDecoder::Admission::AsArrives}) {
        FrameDecoder decoder;
        decoder.requireAdmission(4096, how);
        ByteStream payload;
        FrameDecoder::Result result = FrameDecoder::Result::NeedMore;
        for (size_t pos = 0, guard = 0; pos < wire.size() && guard < 10000; ++guard) {
            const size_t n = std::min<size_t>(wire.size() - pos, 1000);
            decoder.append(wire.data() + pos, n);
            pos += n;
            result = decoder.next(payload);
            if (result == FrameDecoder::Result::Admit) {
                decoder.skip(4096);
                // next is asked again after the skip; otherwise result would still be Admit if
                // this had been the last piece.
                result = decoder.next(payload);
            }
        }
        ASSERT_EQ(result, FrameDecoder::Result::Skipped);
        EXPECT_EQ(payload.size(), 4096u);
        // The 4096 kept bytes hold just padding lines, so peeking at them finds nothing. The
        // number comes from skippedRequest, gathered while the other bytes passed through.
        EXPECT_EQ(peekRequest(payload.data(), payload.size()).requestID, 0);
        EXPECT_EQ(decoder.skippedRequest().requestID, 4242);
        EXPECT_EQ(decoder.skippedRequest().server, "TARDE");
    }
}

// Admitted as it arrives, a frame holds nothing for a count alone and asks
// for each piece as its bytes come (a piece at least kAdmitPieceBytes);
// the pieces add up to the frame, which comes whole.
TEST(FrameDecoder, AFrameAdmittedAsItArrivesAsksForEachPiece) {
    std::vector<uint8_t> wire = {0, 1, 0, 0};  // 64 KiB announced
    // Multiplying by 7 runs through all 256 byte values before repeating, so a lost or shifted
    // byte shows in the final comparison.
    for (size_t i = 0; i < 65536; ++i) wire.push_back(static_cast<uint8_t>(i * 7));
    FrameDecoder decoder;
    decoder.requireAdmission(4096, FrameDecoder::Admission::AsArrives);
    ByteStream payload;
    decoder.append(wire.data(), 4);
    // In this mode the length alone leads to no request for admission, while the announced mode
    // asks for the whole frame as soon as the length is known.
    EXPECT_EQ(decoder.next(payload), FrameDecoder::Result::NeedMore);
    EXPECT_EQ(decoder.pendingCount(), 0u);
    size_t pos = 4;
    size_t admitted = 0;
    std::vector<uint32_t> pieces;
    bool whole = false;
    for (int guard = 0; guard < 1000 && !whole; ++guard) {
        // Large and small pieces alternate, so the decoder also meets arrivals too small to be
        // worth a request.
        const size_t n = std::min<size_t>(wire.size() - pos, guard % 2 ? 100 : 10000);
        decoder.append(wire.data() + pos, n);
        pos += n;
        for (int inner = 0; inner < 10; ++inner) {
            const auto result = decoder.next(payload);
            // Frame is noted first and then leaves the inner loop through the next test, since it
            // is not Admit.
            if (result == FrameDecoder::Result::Frame) whole = true;
            if (result != FrameDecoder::Result::Admit) break;
            // What came, or a piece, but never past the frame.
            EXPECT_LE(admitted + decoder.pendingCount(),
                      std::max<size_t>(pos - 4, admitted + FrameDecoder::kAdmitPieceBytes));
            pieces.push_back(decoder.pendingCount());
            admitted += decoder.pendingCount();
            decoder.admit();
        }
    }
    ASSERT_TRUE(whole);
    EXPECT_EQ(admitted, 65536u);
    EXPECT_GT(pieces.size(), 1u);
    // The last piece is left out because it is whatever remains and may be smaller. Writing i + 1
    // avoids the wrap that size() - 1 would give on an empty list.
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
        EXPECT_GE(pieces[i], FrameDecoder::kAdmitPieceBytes);
    ASSERT_EQ(payload.size(), 65536u);
    // The payload comes without the four length bytes, so the comparison starts behind them.
    EXPECT_TRUE(std::equal(wire.begin() + 4, wire.end(), payload.data()));
}

}  // namespace
}  // namespace protocol
