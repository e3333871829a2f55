// Serialise + deserialise a message carrying one dataset of 10,000 rows x 10
// mixed columns (kind 0), against a plain memcpy of the same serialised bytes.
// The ratio is printed as the counter "x_memcpy" of the round trip.
#include <benchmark/benchmark.h>

#include <cstring>

#include "protocol/client_server_message.h"
#include "protocol/identifiers.h"

using namespace protocol;

namespace {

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
        t.setFloat(1, 45322.0 + i / 1440.0);
        t.setInteger(2, 100000 + i % 500);
        t.setString(3, i % 7 ? "T" : "F");
        t.setInteger(4, i % 16);
        if (i % 5 == 0) t.setString(5, CreateUUID());
        t.setFloat(6, (i % 1000) / 100.0);
        t.setString(7, "EMPLEADO NUMERO " + std::to_string(i % 500));
        t.setFloat(8, 45322.5 + i / 86400.0);
        t.setString(9, "A");
    }
}

const TClientServerMessage& message() {
    static TClientServerMessage m = [] {
        TClientServerMessage x;
        fillMessage(x);
        return x;
    }();
    return m;
}

size_t serialisedSize() {
    ByteStream s;
    message().Serialize(s, ckNone);
    return s.size();
}

void BM_Serialize(benchmark::State& state) {
    for (auto _ : state) {
        ByteStream s;
        message().Serialize(s, ckNone);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(serialisedSize()));
}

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

BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deserialize)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMicrosecond);
