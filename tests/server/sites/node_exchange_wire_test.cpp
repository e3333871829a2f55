// What the node exchange reads from the wire: the peer's address and the
// batches of journal entries (a batch from another node is outside input).
#include <gtest/gtest.h>

#include <string>

#include "server/sites/node_exchange_store.h"
#include "server/sites/node_peer_client.h"

namespace server::sites {
namespace {

TEST(NodeAddress, HostAndPortAsTheLinkOrTheClientGiveThem) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"sucursal.example", true, "sucursal.example", 6501},
        {"10.0.0.5:7001", true, "10.0.0.5", 7001},
        {" 10.0.0.5 ", true, "10.0.0.5", 6501},
        {"[::1]:7001", true, "::1", 7001},
        {"[::1]", true, "::1", 6501},
        {"::1", true, "::1", 6501},  // a bare v6 address keeps the default port
        {"", false, "", 0},
        {":7001", false, "", 0},
        {"host:0", false, "", 0},
        {"host:65536", false, "", 0},
        {"host:70a", false, "", 0},
        {"[::1]x", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(parseNodeAddress(c.url, kDefaultNodePort, host, port), c.ok) << c.url;
        // A refused address promises nothing about host and port, so they are compared only for
        // accepted rows.
        if (!c.ok) continue;
        EXPECT_EQ(host, c.host) << c.url;
        EXPECT_EQ(port, c.port) << c.url;
    }
}

// Source.Time is set 5 ms before ProcessTime so that a codec that swapped the two times would be
// noticed. The image text contains the uuid, which ties each image to its own row.
ExchangeEntry entry(const std::string& uuid, int64_t processMs) {
    ExchangeEntry e;
    e.Source.UUID = uuid;
    e.Source.NodeUUID = "NODE-A";
    e.Source.ID = 7;
    e.Source.Time = protocol::DateTime::fromMilliseconds(processMs - 5);
    e.UpdateKind = 1;
    e.ProcessTime = protocol::DateTime::fromMilliseconds(processMs);
    e.Description = "Alta";
    e.Image.write(std::string("imagen de ") + uuid);
    return e;
}

TEST(NodeBatch, TravelsWithItsIdentitiesTimesAndImages) {
    protocol::TClientServerMessage message;
    encodeBatch({entry("U1", 3'900'000'000'123), entry("U2", 3'900'000'000'124)}, message);
    // Over the wire and back.
    protocol::ByteStream bytes;
    message.Serialize(bytes, protocol::ckDeflate);
    // Writing leaves the stream positioned at its end; without going back to the start,
    // Deserialize would find nothing to read.
    bytes.seek(0);
    protocol::TClientServerMessage received;
    received.Deserialize(bytes);
    auto entries = decodeBatch(received);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].Source.UUID, "U2");
    EXPECT_EQ(entries[1].Source.NodeUUID, "NODE-A");
    EXPECT_EQ(entries[1].Source.ID, 7);
    EXPECT_EQ(entries[1].ProcessTime.milliseconds(), 3'900'000'000'124);  // to the millisecond
    // 3'900'000'000'124 less the 5 ms that entry() takes off.
    EXPECT_EQ(entries[1].Source.Time.milliseconds(), 3'900'000'000'119);
    EXPECT_EQ(entries[1].Image.view(), "imagen de U2");
    // The cursor made from the last entry must survive its own trip through a message, because
    // time and UUID together say where the next batch continues.
    const ExchangeCursor cursor = cursorAfter(entries[1]);
    protocol::TClientServerMessage next;
    putCursor(cursor, next);
    const ExchangeCursor back = takeCursor(next);
    EXPECT_TRUE(back.Set);
    EXPECT_EQ(back.Time, cursor.Time);
    EXPECT_EQ(back.UUID, "U2");
}

TEST(NodeBatch, AMalformedBatchIsRefusedWhole) {
    // Too many rows, rows without images, a row without key, a missing column.
    std::vector<ExchangeEntry> tooMany;
    // The <= makes kBatchRows + 1 entries, one more than a batch may hold.
    for (size_t i = 0; i <= kBatchRows; ++i) tooMany.push_back(entry("U" + std::to_string(i), 1));
    protocol::TClientServerMessage big;
    encodeBatch(tooMany, big);
    EXPECT_THROW(decodeBatch(big), std::runtime_error);

    protocol::TClientServerMessage noImages;
    encodeBatch({entry("U1", 1)}, noImages);
    protocol::TClientServerMessage stripped;
    // Only the dataset is copied, so the row arrives intact while its image stream stays behind.
    stripped.CopyDataset(0, noImages.Dataset(0), true);
    EXPECT_THROW(decodeBatch(stripped), std::runtime_error);

    protocol::TClientServerMessage noKey;
    encodeBatch({entry("", 1)}, noKey);
    EXPECT_THROW(decodeBatch(noKey), std::runtime_error);

    protocol::TClientServerMessage noColumn;
    // The dataset has the UUID column alone. The stream written below gives the row an image, so
    // the refusal comes from the missing columns and not from a missing image.
    noColumn.Dataset(0).addFieldDef({"UUID", protocol::FieldType::String, 22});
    noColumn.Dataset(0).open();
    noColumn.Dataset(0).append();
    noColumn.Dataset(0).setString(0, "U1");
    noColumn.Stream(0).write(std::string("x"));
    EXPECT_THROW(decodeBatch(noColumn), std::runtime_error);

    protocol::TClientServerMessage cursor;
    // AFTER_SET announces a cursor, so AFTER_MS has to be a number; text there must throw and not
    // be taken as a start from the beginning.
    cursor.SetAsBoolean("AFTER_SET", true);
    cursor.SetAsString("AFTER_MS", "ayer");
    EXPECT_THROW(takeCursor(cursor), std::runtime_error);
}

}  // namespace
}  // namespace server::sites
