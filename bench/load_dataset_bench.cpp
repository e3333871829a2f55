// LoadDatasetFromQuery against a plain Firebird fetch loop.
//
// 100,000 rows of a punch-like table in an embedded database. Compared:
//   RawFetch            prepare, open a cursor and fetch every row into the
//                       message buffer (IResultSet::fetchNext), nothing else;
//   LoadDataset         the same query through TInterfaseDataset into a MemTable;
//   LoadAndSerialize    LoadDataset plus writing the MemTable as a dataset image.
// Prints the medians and the ratios to RawFetch (goal for LoadAndSerialize:
// 1.5 or less). Run with --benchmark_enable_random_interleaving=true; freed
// memory stays with the process (see heap_policy.h).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/heap_policy.h"
#include "bench/median_reporter.h"
#include "protocol/dataset_image.h"
#include "protocol/mem_table.h"
#include "server/core/db/attachment.h"
#include "server/core/db/db_transaction.h"
#include "server/core/db/interfase_dataset.h"
#include "server/core/db/load_dataset.h"
#include "server/core/db/statement.h"
#include "server/core/db/transaction.h"

namespace {

using namespace server::db;

// The insert loop, the row checks and the rows-per-second figures use this one count, so they stay
// in step when it changes.
constexpr int kRows = 100'000;
// The three benchmarks run this same text. It has no parameters, which lets BM_RawFetch open its
// cursor with null input arguments, and no ORDER BY, so sorting is not part of the measured time.
constexpr const char* kQuery =
    "SELECT UUID, ACCESS_DATETIME, CARD_NUMBER, REAL_ACCESS, CLOCK_NUMBER, ANOMALY_UUID, "
    "CHANGE_SESSION, CHANGE_TIMESTAMP, STATUS FROM EMPLOYEE_ACCESSES";

// Writes n in base 36, right-aligned in 22 characters, and leaves the tag as padding on the left.
// For n = 100 and tag 'P' the remainders are 28 ('S') and then 2, giving twenty 'P's followed by
// "2S"; n = 0 skips the loop and gives 22 tags. The length fills the CHAR(22) columns exactly.
std::string uuidText(int n, char tag) {
    std::string s(22, tag);
    for (int i = 21; i >= 0 && n > 0; --i, n /= 36)
        s[i] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 36];
    return s;
}

// The database, made once per run and removed at exit.
struct Fixture {
    std::filesystem::path folder;
    Attachment attachment;
    // Uses the attachment, so it has to end first; the destructor resets it before the attachment
    // is replaced.
    std::unique_ptr<DbTransaction> reader;

    Fixture() {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // string, and its text afterwards is the name of the folder created.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quiltera_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        ConnectionParams params;
        params.database = (folder / "BENCH.fdb").string();
        attachment = Attachment::create(params);
        {
            // The table is created and committed in a transaction of its own, because Firebird
            // lets statements use a new table only after the transaction that created it has
            // committed.
            DbTransaction tr(attachment);
            TInterfaseDataset ddl(tr,
                                  "CREATE TABLE EMPLOYEE_ACCESSES (UUID CHAR(22) NOT NULL, "
                                  "ACCESS_DATETIME TIMESTAMP, CARD_NUMBER INTEGER, REAL_ACCESS "
                                  "CHAR(1), CLOCK_NUMBER INTEGER, ANOMALY_UUID CHAR(22), "
                                  "CHANGE_SESSION VARCHAR(22), CHANGE_TIMESTAMP TIMESTAMP, "
                                  "STATUS CHAR(1))");
            ddl.ExecSQL();
            tr.commit();
        }
        DbTransaction tr(attachment);
        // One statement object serves all the inserts, so each pass sets every parameter again,
        // the null one included, and no row depends on what the previous one left.
        TInterfaseDataset ins(tr,
                              "INSERT INTO EMPLOYEE_ACCESSES VALUES (:UUID, :AT, :CARD, :REAL, "
                              ":CLOCK, :ANOMALY, :SESSION, :CHANGED, 'A')");
        const protocol::DateTime start = protocol::DateTime::fromDate(2024, 1, 1);
        for (int i = 0; i < kRows; ++i) {
            // Rows are 97 seconds apart. The last offset, 99,999 * 97,000 = 9,699,903,000 ms
            // (about 112 days), does not fit in 32 bits, hence the int64_t factor.
            auto at =
                protocol::DateTime::fromMilliseconds(start.milliseconds() + int64_t{i} * 97'000);
            ins.SetParamByNameAsString("UUID", uuidText(i, 'P'));
            ins.SetParamByNameAsDateTime("AT", at);
            ins.SetParamByNameAsInteger("CARD", 1000 + i % 500);
            ins.SetParamByNameAsString("REAL", i % 10 ? "T" : "F");
            ins.SetParamByNameAsInteger("CLOCK", i % 7);
            // One row in ten carries an anomaly, a session and REAL_ACCESS 'F'; the other nine
            // have a null anomaly and an empty session. Row 20 gets 21 'A's and a 'K', row 21 a
            // null. The loaders thus meet nulls, empty strings and full ones.
            if (i % 10 == 0) {
                ins.SetParamByNameAsString("ANOMALY", uuidText(i, 'A'));
            } else {
                ins.SetParamByNameIsNull("ANOMALY", true);
            }
            ins.SetParamByNameAsString("SESSION", i % 10 ? "" : uuidText(i, 'S'));
            ins.SetParamByNameAsDateTime("CHANGED", at);
            ins.ExecSQL();
        }
        tr.commit();
        // The reader starts after the rows are committed, so it sees them all. It stays open for
        // the whole run and is shared by the benchmarks, which keeps starting a transaction out of
        // the timings.
        TransactionOptions readOnly;
        readOnly.readOnly = true;
        reader = std::make_unique<DbTransaction>(attachment, readOnly);
    }

    ~Fixture() {
        reader.reset();
        attachment = Attachment();
        // The error_code overload reports a failed removal without throwing, which matters inside
        // a destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

// Built on the first call and destroyed at normal exit, after main has returned.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The lower bound for the other two: rows land in one buffer that is overwritten each time, with
// no conversion or storage. Preparing the statement stays inside the loop because the dataset
// benchmarks also set up their query on each iteration.
void BM_RawFetch(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        Statement stmt = Statement::prepare(f.attachment.get(), f.reader->handle(), kQuery);
        auto out = stmt.outputMetadata();
        server::db::fb::Status st;
        // 64-bit elements give the message buffer 8-byte alignment, and the + 1 covers the
        // remainder of the division: 130 bytes need 17 words, that is 136 bytes.
        std::vector<uint64_t> buffer(out->getMessageLength(st.get()) / 8 + 1);
        ResultCursor cursor = stmt.openCursor(f.reader->handle(), nullptr, nullptr, out.get());
        int64_t rows = 0;
        while (cursor.fetchNext(buffer.data())) ++rows;
        cursor.close();
        // A short or failed read would otherwise look like a fast one.
        if (rows != kRows) state.SkipWithError("row count");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The query and the table are created and destroyed on each iteration, so allocating and freeing
// the table's memory counts in the result.
void BM_LoadDataset(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        TInterfaseDataset q(*f.reader, kQuery);
        q.Open();
        protocol::MemTable table;
        LoadDatasetFromQuery(table, q);
        if (table.rowCount() != kRows) state.SkipWithError("row count");
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Loads exactly as BM_LoadDataset does, so the difference between the two medians is the cost of
// writing the image, including the growth of a new stream.
void BM_LoadAndSerialize(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        TInterfaseDataset q(*f.reader, kQuery);
        q.Open();
        protocol::MemTable table;
        LoadDatasetFromQuery(table, q);
        protocol::ByteStream image;
        protocol::TDtsStreamConverter().SaveToStream(table, image, protocol::kMessageDatasetFlags);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Each repetition averages three full reads of the table, and the median is taken over five such
// repetitions. With aggregates only, MedianReporter receives no single runs and finds its figure
// under the "median" aggregate.
BENCHMARK(BM_RawFetch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadDataset)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadAndSerialize)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    keepFreedMemory();
    benchmark::Initialize(&argc, argv);
    fixture();  // build the table before timing
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The reporter stores times under the bare function name, without the iteration and repetition
    // suffixes. If a filter leaves out BM_RawFetch this is 0 and no ratios are printed, which also
    // avoids dividing by zero.
    const double raw = reporter.seconds("BM_RawFetch");
    if (raw > 0) {
        std::printf("\nMedian per %d rows (ms) and ratio to the raw fetch loop:\n", kRows);
        for (const char* name : {"BM_RawFetch", "BM_LoadDataset", "BM_LoadAndSerialize"}) {
            const double seconds = reporter.seconds(name);
            if (seconds <= 0) continue;
            // One iteration reads all kRows rows, so kRows / seconds is the row rate. With a raw
            // time of 0.050 s, a load of 0.070 s prints 70.00 ms, 1428571 rows/s and ratio 1.40.
            std::printf("  %-22s %9.2f ms  %8.0f rows/s  ratio %.2f\n", name, seconds * 1e3,
                        kRows / seconds, seconds / raw);
        }
    }
    benchmark::Shutdown();
    return 0;
}
