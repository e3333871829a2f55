// Hostile messages against the caps of ProtocolLimits: each is refused, and
// refused without allocating what it claims; messages just inside the caps
// still decode.
//
// Heap use is measured by the global operator new and delete that this file
// replaces for the whole test program: they count the usable size of every
// block in use and keep the high-water mark. zlib's own state (malloc) is not
// counted; it is a few tens of KiB.

#include "protocol/protocol_limits.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "protocol/client_server_message.h"
#include "protocol/errors.h"

namespace {

std::atomic<size_t> g_heapInUse{0};
std::atomic<size_t> g_heapPeak{0};

void* countedAlloc(size_t n) noexcept {
    void* p = std::malloc(n ? n : 1);
    if (p == nullptr) return nullptr;
    const size_t block = malloc_usable_size(p);
    const size_t inUse = g_heapInUse.fetch_add(block, std::memory_order_relaxed) + block;
    size_t peak = g_heapPeak.load(std::memory_order_relaxed);
    while (inUse > peak &&
           !g_heapPeak.compare_exchange_weak(peak, inUse, std::memory_order_relaxed)) {
    }
    return p;
}

void countedFree(void* p) noexcept {
    if (p == nullptr) return;
    g_heapInUse.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = countedAlloc(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return countedAlloc(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return countedAlloc(n);
}
void operator delete(void* p) noexcept {
    countedFree(p);
}
void operator delete[](void* p) noexcept {
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    countedFree(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    countedFree(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    countedFree(p);
}

namespace protocol {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// The heap's high-water mark since construction, above what was then in use.
class HeapPeak {
  public:
    HeapPeak() : m_start(g_heapInUse.load()) { g_heapPeak.store(m_start); }
    size_t aboveStart() const { return g_heapPeak.load() - m_start; }

  private:
    size_t m_start;
};

using Bytes = std::vector<uint8_t>;

void putU32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

void putString(Bytes& b, const std::string& s) {
    putU32(b, uint32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// A 79-byte message of the kind whose container (signature) declares 2^30
// bytes and holds filler.
Bytes containerClaimingAGibibyte(uint16_t kind, const char* signature) {
    Bytes m = {1, 0, uint8_t(kind), 0};
    m.insert(m.end(), signature, signature + 4);
    putU32(m, 1u << 30);
    m.resize(79, 0x55);
    return m;
}

// A raw-Deflate message (kind 1) whose body holds one dataset: one Integer
// field and `rows` rows, every cell NULL (one byte each). About 1 byte on
// the wire per thousand cells.
Bytes deflatedNullCells(uint32_t rows) {
    Bytes head;
    putU32(head, 1);                                       // code
    putU32(head, 0);                                       // no parameters
    putU32(head, 0);                                       // no streams
    putU32(head, 1);                                       // one dataset
    head.insert(head.end(), {1, 0, 1, 1, 0, 0, 0, 0, 0});  // active, flags
    putU32(head, 1);
    putString(head, "N");
    putString(head, "Integer");
    putU32(head, 0);
    head.push_back(0);
    putU32(head, rows);

    Bytes message = {1, 0, 1, 0};
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_RLE), Z_OK);
    const Bytes nulls(kMiB, 1);
    Bytes out(kMiB);
    auto feed = [&](const uint8_t* data, size_t n, int flush) {
        z.next_in = const_cast<uint8_t*>(data);
        z.avail_in = uInt(n);
        for (int guard = 0; guard < 1000; ++guard) {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            message.insert(message.end(), out.data(), out.data() + (out.size() - z.avail_out));
            if (z.avail_out != 0) break;
        }
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    for (uint32_t left = rows; left > 0;) {
        const uint32_t n = left < nulls.size() ? left : uint32_t(nulls.size());
        left -= n;
        feed(nulls.data(), n, left > 0 ? Z_NO_FLUSH : Z_FINISH);
    }
    deflateEnd(&z);
    return message;
}

const Bytes& hundredMillionNullCells() {
    static const Bytes message = deflatedNullCells(100'000'000);
    return message;
}

Bytes serialize(const TClientServerMessage& m, int kind) {
    ByteStream out;
    m.Serialize(out, kind);
    return out.toVector();
}

// Deserialize under the limits; "" when the message decodes, else the error.
std::string refusal(const Bytes& bytes, const ProtocolLimits& limits) {
    ByteStream in(bytes);
    TClientServerMessage m;
    try {
        m.Deserialize(in, limits);
    } catch (const ProtocolError& e) {
        return e.what();
    }
    return "";
}

ProtocolLimits withDecompressedCap(size_t cap) {
    ProtocolLimits limits;
    limits.maxDecompressedBytes = cap;
    return limits;
}

TEST(HostileFrames, HeapPeakSeesALargeBlock) {
    HeapPeak peak;
    {
        std::vector<uint8_t> block(8 * kMiB);
        asm volatile("" : : "g"(block.data()) : "memory");
    }
    EXPECT_GE(peak.aboveStart(), 8 * kMiB);
}

TEST(HostileFrames, ContainerClaimingAGibibyteCostsNoMoreThanItHolds) {
    struct Case {
        const char* name;
        uint16_t kind;
        const char* signature;
        ProtocolLimits limits;
    };
    const Case cases[] = {
        {"LZRW1/KH, default caps", ckLzrw1kh, "WRZL", ProtocolLimits()},
        {"LZH, default caps", ckLzh, "!HZL", ProtocolLimits()},
        {"LZRW1/KH, before login", ckLzrw1kh, "WRZL", ProtocolLimits::beforeLogin()},
        {"LZH, before login", ckLzh, "!HZL", ProtocolLimits::beforeLogin()},
        // Allowed by the cap: the claim is believed only as far as bytes decode.
        {"LZRW1/KH, 1 GiB cap", ckLzrw1kh, "WRZL", withDecompressedCap(1024 * kMiB)},
        {"LZH, 1 GiB cap", ckLzh, "!HZL", withDecompressedCap(1024 * kMiB)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes message = containerClaimingAGibibyte(c.kind, c.signature);
        ASSERT_EQ(message.size(), 79u);
        HeapPeak peak;
        EXPECT_NE(refusal(message, c.limits), "");
        EXPECT_LE(peak.aboveStart(), kUpfrontOutputBytes + 256 * 1024);
    }
}

TEST(HostileFrames, DeflatedNullCellsStopAtTheDecompressedCap) {
    const Bytes& message = hundredMillionNullCells();
    EXPECT_LT(message.size(), 128 * 1024u);
    const std::pair<const char*, ProtocolLimits> cases[] = {
        {"1 MiB cap", withDecompressedCap(kMiB)},
        // A frame cap before login that lets the frame through (the default
        // one refuses its frame already).
        {"before login", ProtocolLimits::beforeLogin(128 * 1024)},
    };
    EXPECT_EQ(refusal(message, ProtocolLimits::beforeLogin()),
              "Mensaje: tama\xF1o excede el l\xEDmite");
    for (const auto& [name, limits] : cases) {
        SCOPED_TRACE(name);
        HeapPeak peak;
        EXPECT_EQ(refusal(message, limits),
                  "Deflate: el contenido descomprimido excede el l\xEDmite");
        // The body's buffer may hold twice the cap while it grows.
        EXPECT_LE(peak.aboveStart(), 3 * kMiB);
        RecordProperty(std::string("peak heap bytes, ") + name, std::to_string(peak.aboveStart()));
    }
}

// Under the default caps the body (about 95 MiB) is inflated, but its 10^8
// cells, 4 GB once built, are refused before the first row.
TEST(HostileFrames, DeflatedNullCellsAreRefusedByTheDatasetCap) {
    const Bytes& message = hundredMillionNullCells();
    HeapPeak peak;
    EXPECT_EQ(refusal(message, ProtocolLimits()), "Dataset: excede el l\xEDmite de memoria");
    // The body's buffer may hold twice the body while it grows.
    EXPECT_LE(peak.aboveStart(), 2 * ProtocolLimits::kDefaultMaxDecompressedBytes + 4 * kMiB);
    RecordProperty("peak heap bytes", std::to_string(peak.aboveStart()));
}

TEST(HostileFrames, DatasetsAreRefusedBeforeLogin) {
    TClientServerMessage withRows;
    withRows.SetAsString("Server", "LOGIN");
    MemTable& table = withRows.Dataset(0);
    table.addFieldDef({"N", FieldType::Integer});
    table.open();
    table.append();
    table.setInteger(0, 5);
    TClientServerMessage emptySlot;
    emptySlot.SetAsString("Server", "LOGIN");
    emptySlot.Dataset(0);  // never opened: the image is the single byte 0

    for (int kind : {ckNone, ckDeflate, ckLzh, ckLzrw1kh}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(refusal(serialize(withRows, kind), ProtocolLimits::beforeLogin()),
                  "Mensaje: datasets no admitidos");
        EXPECT_EQ(refusal(serialize(withRows, kind), ProtocolLimits()), "");
        EXPECT_EQ(refusal(serialize(emptySlot, kind), ProtocolLimits::beforeLogin()), "");
    }
}

// Parameters and streams cost kMessageEntryBytes of bookkeeping each, bounded
// by the decompressed cap, whatever few bytes they take in the body.
TEST(HostileFrames, TinyEntriesAreBoundedByTheDecompressedCap) {
    constexpr size_t kCap = 64 * 1024;
    constexpr size_t kEntries = kCap / kMessageEntryBytes;
    struct Case {
        size_t params;
        size_t streams;
        bool decodes;
    };
    const Case cases[] = {
        {0, kEntries, true},      {0, kEntries + 1, false},  {kEntries, 0, true},
        {kEntries + 1, 0, false}, {kEntries - 24, 24, true}, {kEntries - 24, 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.params << " parameters, " << c.streams << " streams");
        std::string text;
        for (size_t i = 0; i < c.params; ++i) text += "P" + std::to_string(i) + "=\r\n";
        Bytes body = {1, 0, 0, 0};
        putU32(body, 1);
        putString(body, text);
        putU32(body, uint32_t(c.streams));
        for (size_t i = 0; i < c.streams; ++i) putU32(body, 0);
        putU32(body, 0);
        const std::string error = refusal(body, withDecompressedCap(kCap));
        EXPECT_EQ(error, c.decodes ? "" : "Mensaje: demasiados par\xE1metros o streams");
    }
}

// A long parameter text costs time in proportion to its lines: a repeated
// name is found through a hash, not by going over every earlier name.
TEST(HostileFrames, ManyParameterNamesDecodeInLinearTime) {
    constexpr size_t kNames = 300'000;  // about 4.5e10 name comparisons if quadratic
    std::string text;
    for (size_t i = 0; i < kNames; ++i) text += "n" + std::to_string(i) + "=I1\r\n";
    text += "N7=I2\r\n";  // a repeat in another case keeps the first value
    Bytes body = {1, 0, 0, 0};
    putU32(body, 1);
    putString(body, text);
    putU32(body, 0);
    putU32(body, 0);

    const auto start = std::chrono::steady_clock::now();
    ByteStream in(body);
    TClientServerMessage m;
    m.Deserialize(in);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(m.ParamCount(), int(kNames));
    EXPECT_EQ(m.GetAsInteger("N7"), 1);
    EXPECT_LT(elapsed, std::chrono::seconds(20));  // quadratic: a minute or more
}

TEST(ProtocolLimits, MessagesJustInsideTheCapsDecode) {
    TClientServerMessage m;
    m.SetAsString("Server", "LOGIN");
    m.Stream(0).write(std::string(200000, 'a'));
    // The body before compression: the plain message without its header.
    const size_t body = serialize(m, ckNone).size() - 4;
    for (int kind : {ckNone, ckDeflate, ckLzh, ckLzrw1kh}) {
        SCOPED_TRACE(kind);
        const Bytes bytes = serialize(m, kind);
        ProtocolLimits limits;
        limits.maxFrameBytes = uint32_t(bytes.size());
        EXPECT_EQ(refusal(bytes, limits), "");
        limits.maxFrameBytes = uint32_t(bytes.size() - 1);
        EXPECT_EQ(refusal(bytes, limits), "Mensaje: tama\xF1o excede el l\xEDmite");
        if (kind == ckNone) continue;
        EXPECT_EQ(refusal(bytes, withDecompressedCap(body)), "");
        EXPECT_NE(refusal(bytes, withDecompressedCap(body - 1)), "");
    }
}

// Before login a frame and a decompressed body may each take the frame cap.
TEST(ProtocolLimits, BeforeLoginBodiesUpToTheFrameCapDecode) {
    constexpr uint32_t kCap = ProtocolLimits::kDefaultFrameBytesBeforeLogin;
    TClientServerMessage m;
    m.SetAsString("Server", "LOGIN");
    m.Stream(0);
    const size_t emptyBody = serialize(m, ckNone).size() - 4;
    m.Stream(0).write(std::string(kCap - emptyBody, 'b'));
    for (int kind : {ckNone, ckDeflate, ckLzh, ckLzrw1kh}) {
        SCOPED_TRACE(kind);
        // A body of exactly the cap: plain, its frame is 4 bytes over.
        EXPECT_EQ(refusal(serialize(m, kind), ProtocolLimits::beforeLogin()) == "", kind != ckNone);
    }
    m.Stream(0).write("b");
    for (int kind : {ckDeflate, ckLzh, ckLzrw1kh}) {
        SCOPED_TRACE(kind);
        EXPECT_NE(refusal(serialize(m, kind), ProtocolLimits::beforeLogin()), "");
    }
}

TEST(ProtocolLimits, DatasetCapCountsCellsAndTexts) {
    TClientServerMessage m;
    MemTable& table = m.Dataset(0);
    table.addFieldDef({"N", FieldType::Integer});
    table.addFieldDef({"Notes", FieldType::Memo});
    table.open();
    for (int i = 0; i < 1000; ++i) {
        table.append();
        table.setInteger(0, i);
        if (i % 10 == 0) table.setString(1, std::string(1000, 'x'));
    }
    const size_t cost = kTableMemoryBytes + 2 * kFieldDefMemoryBytes + textMemoryBytes(1) +
                        textMemoryBytes(5) + 1000 * 2 * kCellMemoryBytes + 100 * 1000;
    const Bytes bytes = serialize(m, ckDeflate);
    ProtocolLimits limits;
    limits.maxDatasetBytes = cost;
    EXPECT_EQ(refusal(bytes, limits), "");
    limits.maxDatasetBytes = cost - 1;
    EXPECT_EQ(refusal(bytes, limits), "Dataset: excede el l\xEDmite de memoria");
}

}  // namespace
}  // namespace protocol
