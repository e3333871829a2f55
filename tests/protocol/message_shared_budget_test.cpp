// A message decoded against a shared memory budget: it takes what it holds
// and gives it back when cleared, destroyed or moved on; a body or datasets
// larger than what is left are refused as "exhausted" (a later try may
// fit), while the caps themselves keep their own refusal.
#include <gtest/gtest.h>

#include <algorithm>

#include "protocol/client_server_message.h"
#include "protocol/errors.h"

namespace protocol {
namespace {

class CountingBudget final : public SharedMemoryBudget {
  public:
    explicit CountingBudget(size_t bytes) : m_left(bytes) {}
    bool take(size_t bytes) override {
        if (bytes > m_left) return false;
        m_left -= bytes;
        return true;
    }
    void give(size_t bytes) override { m_left += bytes; }
    size_t available() const override { return m_left; }

  private:
    size_t m_left;
};

ByteStream encoded(const TClientServerMessage& message, int kind) {
    ByteStream out;
    message.Serialize(out, kind);
    return out;
}

TEST(MessageSharedBudget, TakenWhileHeldAndGivenBackWhenTheMessageGoes) {
    constexpr size_t kMiB = size_t{1} << 20;
    TClientServerMessage sent;
    sent.SetAsInteger("RequestID", 7);
    sent.Stream(0).write(std::string(kMiB, 's'));
    MemTable& rows = sent.Dataset(0);
    rows.addFieldDef({"T", FieldType::String, 50});
    rows.open();
    for (int i = 0; i < 1000; ++i) {
        rows.append();
        rows.setString(0, "fila " + std::to_string(i));
    }
    for (int kind : {ckNone, ckDeflate, ckLzrw1kh}) {
        SCOPED_TRACE(kind);
        CountingBudget budget(8 * kMiB);
        ProtocolLimits limits;
        limits.shared = &budget;
        ByteStream bytes = encoded(sent, kind);
        {
            TClientServerMessage back;
            back.Deserialize(bytes, limits);
            EXPECT_EQ(back.Stream(0).size(), kMiB);
            EXPECT_EQ(back.Dataset(0).rowCount(), 1000u);
            const size_t held = 8 * kMiB - budget.available();
            EXPECT_GT(held, kMiB);
            EXPECT_LT(held, 3 * kMiB);
            // Moved on with its content (as the engine's job takes it).
            TClientServerMessage job;
            job.Assign(back, true);
            back.Clear();
            EXPECT_EQ(8 * kMiB - budget.available(), held);
            job.Clear();
            EXPECT_EQ(budget.available(), 8 * kMiB);
            back.Deserialize(bytes, limits);
        }
        EXPECT_EQ(budget.available(), 8 * kMiB);  // destroyed: given back

        // Too little left: exhausted, the parameters read when they came
        // first (an uncompressed body), nothing kept.
        CountingBudget small(kMiB / 2);
        limits.shared = &small;
        TClientServerMessage refused;
        EXPECT_THROW(refused.Deserialize(bytes, limits), MemoryBudgetExhaustedError);
        EXPECT_EQ(small.available(), kMiB / 2);
        if (kind == ckNone) EXPECT_EQ(refused.GetAsInteger("RequestID"), 7);
    }
}

TEST(MessageSharedBudget, ABombStopsAtWhatIsLeftAndTheCapsKeepTheirOwnRefusal) {
    TClientServerMessage bomb;
    bomb.Stream(0).write(std::string(size_t{64} << 20, '\0'));
    ByteStream bytes = encoded(bomb, ckDeflate);
    ASSERT_LT(bytes.size(), size_t{1} << 20);
    CountingBudget budget(size_t{4} << 20);
    ProtocolLimits limits;
    limits.shared = &budget;
    TClientServerMessage back;
    EXPECT_THROW(back.Deserialize(bytes, limits), MemoryBudgetExhaustedError);
    EXPECT_EQ(budget.available(), size_t{4} << 20);
    // Past the cap itself, with room in the budget: not a matter of waiting.
    CountingBudget roomy(size_t{1} << 30);
    limits.shared = &roomy;
    limits.maxDecompressedBytes = size_t{16} << 20;
    try {
        back.Deserialize(bytes, limits);
        ADD_FAILURE() << "decoded past the cap";
    } catch (const MemoryBudgetExhaustedError&) {
        ADD_FAILURE() << "reported as exhausted";
    } catch (const ProtocolError&) {
    }
}

// What a decode builds is taken before it is built: the decompressed body
// counts beside the stream copied out of it while the decode runs, and
// goes back when it ends; the most ever taken is what the decode needed.
TEST(MessageSharedBudget, TheDecompressedBodyCountsWhileTheDecodeRuns) {
    constexpr size_t kMiB = size_t{1} << 20;
    class PeakBudget final : public SharedMemoryBudget {
      public:
        explicit PeakBudget(size_t bytes) : m_total(bytes), m_left(bytes) {}
        bool take(size_t bytes) override {
            if (bytes > m_left) return false;
            m_left -= bytes;
            peak = std::max(peak, m_total - m_left);
            return true;
        }
        void give(size_t bytes) override { m_left += bytes; }
        size_t available() const override { return m_left; }
        size_t peak = 0;

      private:
        size_t m_total;
        size_t m_left;
    };
    TClientServerMessage sent;
    sent.SetAsInteger("RequestID", 9);
    sent.Stream(0).write(std::string(8 * kMiB, 'd'));
    for (int kind : {ckDeflate, ckLzrw1kh}) {
        SCOPED_TRACE(kind);
        ByteStream bytes = encoded(sent, kind);
        // Room for the stream alone: not enough while the body is held too.
        PeakBudget tight(12 * kMiB);
        ProtocolLimits limits;
        limits.shared = &tight;
        TClientServerMessage back;
        EXPECT_THROW(back.Deserialize(bytes, limits), MemoryBudgetExhaustedError);
        EXPECT_EQ(tight.available(), 12 * kMiB);

        PeakBudget roomy(32 * kMiB);
        limits.shared = &roomy;
        back.Deserialize(bytes, limits);
        EXPECT_EQ(back.Stream(0).size(), 8 * kMiB);
        EXPECT_GE(roomy.peak, 16 * kMiB);
        EXPECT_LT(roomy.peak, 17 * kMiB);
        const size_t held = 32 * kMiB - roomy.available();
        EXPECT_GE(held, 8 * kMiB);
        EXPECT_LT(held, 9 * kMiB);
        back.Clear();
        EXPECT_EQ(roomy.available(), 32 * kMiB);
    }
}

}  // namespace
}  // namespace protocol
