// Serialise + deserialise a message carrying one dataset of 10,000 rows x 10
// mixed columns (kind 0), against two memcpys of the same serialised bytes
// (out and back in). Prints the medians and their ratios to the memcpys
// (goal for the round trip: 5 or less). Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=5.
// Freed memory stays with the process (see heap_policy.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench/heap_policy.h"
#include "bench/median_reporter.h"
#include "protocol/client_server_message.h"
#include "protocol/identifiers.h"

using namespace protocol;

namespace {

// The setters below address columns by position, 0 for UUID to 9 for STATUS, in the order of the
// addFieldDef calls, so a column inserted or moved here means renumbering them.
void fillMessage(TClientServerMessage& m) {
    m.SetAsString("Server", "EMPLOYEE_ACCESSES_INFO");
    m.SetAsInteger("RequestID", 1);
    MemTable& t = m.Dataset(0);
    t.addFieldDef({"UUID", FieldType::String, 22});
    t.addFieldDef({"ACCESS_DATETIME", FieldType::DateTime});
    t.addFieldDef({"CARD_NUMBER", FieldType::Integer});
    t.addFieldDef({"REAL_ACCESS", FieldType::String, 1});
    t.addFieldDef({"CLOCK_NUMBER", FieldType::SmallInt});
    t.addFieldDef({"ANOMALY_UUID", FieldType::String, 22});
    t.addFieldDef({"AMOUNT", FieldType::BCD, 2});
    t.addFieldDef({"NAME", FieldType::String, 50});
    t.addFieldDef({"CHANGE_TIMESTAMP", FieldType::DateTime});
    t.addFieldDef({"STATUS", FieldType::String, 1});
    t.open();
    t.reserveRows(10000);
    for (int i = 0; i < 10000; ++i) {
        t.append();
        t.setString(0, CreateUUID());
        // Each row adds 1/1440, so row 720 holds 45322.5. Column 8 moves in steps of 1/86400: row
        // 8640 holds 45322.6.
        t.setFloat(1, 45322.0 + i / 1440.0);
        t.setInteger(2, 100000 + i % 500);
        t.setString(3, i % 7 ? "T" : "F");
        t.setInteger(4, i % 16);
        // Only every fifth row sets ANOMALY_UUID, 2,000 of the 10,000; the others keep what append
        // left there.
        if (i % 5 == 0) t.setString(5, CreateUUID());
        // Cycles through 0.00 to 9.99, within the two decimals the column is declared with: row
        // 1234 gives 2.34.
        t.setFloat(6, (i % 1000) / 100.0);
        // 500 different names of 17 to 19 characters, so the text is well short of the declared 50
        // and its length varies.
        t.setString(7, "EMPLEADO NUMERO " + std::to_string(i % 500));
        t.setFloat(8, 45322.5 + i / 86400.0);
        t.setString(9, "A");
    }
}

// Built once, on the first call, and handed out as const, so the benchmarks all serialise the same
// content.
const TClientServerMessage& message() {
    static TClientServerMessage m = [] {
        TClientServerMessage x;
        fillMessage(x);
        return x;
    }();
    return m;
}

// Serialises the whole message just to measure it, so callers use it outside their timed loops.
size_t serialisedSize() {
    ByteStream s;
    message().Serialize(s, ckNone);
    return s.size();
}

// The stream is new on each iteration, so the time includes growing its buffer from empty.
void BM_Serialize(benchmark::State& state) {
    for (auto _ : state) {
        ByteStream s;
        message().Serialize(s, ckNone);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(serialisedSize()));
}

// The bytes are prepared once, before timing. The same stream goes to every Deserialize without a
// rewind here, so the loop depends on that call being repeatable on one stream; the target message
// is new each time.
void BM_Deserialize(benchmark::State& state) {
    ByteStream s;
    message().Serialize(s, ckNone);
    for (auto _ : state) {
        TClientServerMessage back;
        back.Deserialize(s);
        benchmark::DoNotOptimize(back.Dataset(0).rowCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

// Times both halves in one loop, with the stream and the rebuilt message alive together, as a
// check on the sum of the two separate figures that main prints.
void BM_RoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        ByteStream s;
        message().Serialize(s, ckNone);
        TClientServerMessage back;
        back.Deserialize(s);
        benchmark::DoNotOptimize(back.Dataset(0).rowCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(serialisedSize()));
}

// Baseline: copying the same serialised bytes twice (out and back in).
void BM_MemcpyBaseline(benchmark::State& state) {
    // The buffers are allocated before the loop, so only copying is timed. ClobberMemory is a
    // compiler barrier between the two copies. The byte rate counts the message once per pair of
    // copies: for 1 MB, 2 MB are written but 1 MB is reported.
    ByteStream s;
    message().Serialize(s, ckNone);
    std::vector<uint8_t> a(s.size()), b(s.size());
    for (auto _ : state) {
        std::memcpy(a.data(), s.data(), s.size());
        benchmark::ClobberMemory();
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

}  // namespace

// No iteration count is fixed, so the library chooses one for each case. The unit affects only the
// console, since MedianReporter converts back to seconds: 2500 us is kept as 0.0025.
BENCHMARK(BM_Serialize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Deserialize)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    keepFreedMemory();
    benchmark::Initialize(&argc, argv);
    message();  // build the table before timing
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Every ratio divides by this time, so when a filter excludes the baseline nothing is printed.
    const double memcpys = reporter.seconds("BM_MemcpyBaseline");
    if (memcpys > 0) {
        std::printf("\nMessage of %zu bytes: time (us) and ratio to two memcpys:\n",
                    serialisedSize());
        const double serialize = reporter.seconds("BM_Serialize");
        const double deserialize = reporter.seconds("BM_Deserialize");
        // A time of 0 marks a benchmark that did not run, and its row is skipped. The sum is
        // forced to 0 when either half is missing, so half a round trip is never shown as a whole
        // one. With 800 us, 1000 us and a baseline of 400 us, the sum prints 1800.0 us and ratio
        // 4.50.
        const std::pair<const char*, double> rows[] = {
            {"Serialize", serialize},
            {"Deserialize", deserialize},
            {"Serialize + Deserialize",
             serialize > 0 && deserialize > 0 ? serialize + deserialize : 0},
            {"RoundTrip", reporter.seconds("BM_RoundTrip")},
            {"two memcpys", memcpys},
        };
        for (const auto& [name, seconds] : rows) {
            if (seconds > 0)
                std::printf("  %-24s %9.1f us  ratio %.2f\n", name, seconds * 1e6,
                            seconds / memcpys);
        }
    }
    benchmark::Shutdown();
    return 0;
}
