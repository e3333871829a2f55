// Message compression: LZH (mode Good, kind 2) and LZRW1/KH (mode Fast,
// kind 3) through Tlzrw1, against raw Deflate (zlib, windowBits -15) at
// levels 6 and 1, on a message-like body of about 1.5 MB: parameter lines
// followed by a dataset image (repeated names, identifiers, integers,
// doubles). Throughput counts uncompressed bytes; "ratio" is original size
// over compressed size. At the end the speeds are printed relative to
// Deflate level 1, the baseline the fast mode has to beat.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/byte_stream.h"
#include "protocol/lzrw1.h"

namespace {

using protocol::ByteStream;
using protocol::CompressMode;
using protocol::Tlzrw1;

// The result carries 128 random bits: the first character is one of 4 (2 bits) and the other 21
// are one of 64 (6 bits each). The generator is shared by reference, so adding, dropping or
// reordering a call changes all the data drawn after it.
std::string uuidText(std::mt19937& rng) {
    static const char kAlphabet[] =
        "!*0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string s(22, '!');
    s[0] = kAlphabet[rng() % 4];
    for (size_t i = 1; i < s.size(); ++i) s[i] = kAlphabet[rng() % 64];
    return s;
}

// The body is built on the first call and then shared by the cases, so their ratios and speeds
// refer to the same bytes. The fixed seed makes it repeat from run to run, which keeps results
// comparable.
const std::vector<uint8_t>& messageBody() {
    static const std::vector<uint8_t> body = [] {
        std::mt19937 rng(2024);
        ByteStream out;
        // Parameter lines of the request.
        static const char* const kKeys[] = {"COMMAND", "SessionID",    "TimeOut", "SQL_UUID",
                                            "WHERE",   "MESSAGE_DESC", "Server",  "IsUpdate"};
        for (int i = 0; i < 400; ++i) {
            std::string line = kKeys[rng() % 8];
            line += "=S";
            line += (rng() % 3 == 0) ? uuidText(rng) : "EMPLOYEE_ACCESSES_INFO";
            line += "\r\n";
            out.write(line);
        }
        // Dataset image: rows of a punch table.
        std::vector<std::string> names;
        // The running number makes the 300 names distinct while the endings repeat after 37: i =
        // 40 gives "EMPLEADO 1040 APELLIDO3".
        for (int i = 0; i < 300; ++i) {
            names.push_back("EMPLEADO " + std::to_string(1000 + i) + " APELLIDO" +
                            std::to_string(i % 37));
        }
        // Rows draw again and again from these 2,000 identifiers, so a coder can find them as
        // distant repeats. The identifier that opens a row is new and hardly compresses.
        std::vector<std::string> uuids;
        for (int i = 0; i < 2000; ++i) uuids.push_back(uuidText(rng));
        int card = 100000;
        double day = 45292.0;
        // The size is tested before a row is added, so the body ends on a whole row and passes
        // 1,500,000 bytes by less than one row.
        while (out.size() < 1'500'000) {
            out.writeU8(1);  // row marker
            out.writeString(uuidText(rng));
            out.writeString(uuids[rng() % uuids.size()]);
            out.writeString(names[rng() % names.size()]);
            out.writeI32(card + int(rng() % 500));
            // Advances by 0 to 599 seconds, as a fraction of a day, so the times never go back and
            // neighbouring doubles share their leading bits.
            day += (rng() % 600) / 86400.0;
            out.writeDouble(day);
            out.writeI32(int(rng() % 8));
            out.writeString(rng() % 10 ? "A" : "D");
            out.writeString(rng() % 2 ? "T" : "F");
            out.writeDouble((rng() % 100000) / 100.0);
        }
        return out.toVector();
    }();
    return body;
}

// Both directions count the plain size, which lets packing and unpacking speeds be compared. A
// body of 1,500,000 bytes packed into 500,000 gives a ratio of 3.
void setCounters(benchmark::State& state, size_t compressed) {
    const size_t size = messageBody().size();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
    state.counters["ratio"] = double(size) / double(compressed);
}

void compressLzrw1(benchmark::State& state, CompressMode mode) {
    ByteStream in(messageBody());
    ByteStream out;
    for (auto _ : state) {
        // Emptied on each pass, so that the size read after the loop is that of one packed body
        // and not a running sum.
        out.clear();
        Tlzrw1 codec;
        codec.compressMode = mode;
        codec.Compress(in, out);
        benchmark::DoNotOptimize(out.data());
    }
    setCounters(state, out.size());
}

// Packing happens once, before the timed loop. The decoder inside it is a new object that isn't
// told the mode.
void decompressLzrw1(benchmark::State& state, CompressMode mode) {
    ByteStream plain(messageBody());
    ByteStream packed;
    Tlzrw1 codec;
    codec.compressMode = mode;
    codec.Compress(plain, packed);
    ByteStream out;
    for (auto _ : state) {
        packed.seek(0);
        out.clear();
        Tlzrw1().Decompress(packed, out, 64 << 20);
        benchmark::DoNotOptimize(out.data());
    }
    // Checked outside the timing, on the output of the last pass. The exception isn't caught, so a
    // wrong result ends the program instead of yielding a speed.
    if (out.toVector() != messageBody()) throw std::runtime_error("round trip failed");
    setCounters(state, packed.size());
}

// One raw Deflate of `in` into `out` (deflateBound bytes) on a ready stream.
void deflateRaw(const std::vector<uint8_t>& in, z_stream& z, std::vector<uint8_t>& out) {
    // A reset keeps the level and the allocated tables and sets total_out back to zero, so the
    // loop times compression without setup.
    deflateReset(&z);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // With Z_FINISH a single call must consume all the input; Z_STREAM_END comes only if the
    // output fitted, hence the deflateBound size.
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
}

void compressDeflate(benchmark::State& state, int level) {
    const auto& body = messageBody();
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the stream's parameters, so it is asked for after deflateInit2.
    std::vector<uint8_t> out(deflateBound(&z, uLong(body.size())));
    for (auto _ : state) {
        deflateRaw(body, z, out);
        benchmark::DoNotOptimize(out.data());
    }
    const size_t packed = z.total_out;
    deflateEnd(&z);
    setCounters(state, packed);
}

void decompressDeflate(benchmark::State& state, int level) {
    const auto& body = messageBody();
    z_stream d{};
    deflateInit2(&d, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> packed(deflateBound(&d, uLong(body.size())));
    deflateRaw(body, d, packed);
    // Cut to the real length, since packed.size() serves below both as inflate's input length and
    // as the divisor of the ratio.
    packed.resize(d.total_out);
    deflateEnd(&d);

    z_stream z{};
    inflateInit2(&z, -15);
    std::vector<uint8_t> out(body.size());
    for (auto _ : state) {
        inflateReset(&z);
        z.next_in = packed.data();
        z.avail_in = uInt(packed.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("inflate");
        benchmark::DoNotOptimize(out.data());
    }
    inflateEnd(&z);
    // Raw Deflate has no checksum, so inflate can report success on altered data; this comparison
    // catches that.
    if (out != body) throw std::runtime_error("round trip failed");
    setCounters(state, packed.size());
}

// The two names given here form the key "compressLzrw1/Lzh" that the reporter looks up in
// Finalize. Renaming a function or a case without changing the strings there silently drops its
// line.
BENCHMARK_CAPTURE(compressLzrw1, Lzh, CompressMode::Good)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressLzrw1, Lzrw1kh, CompressMode::Fast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressDeflate, Deflate6, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressDeflate, Deflate1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressLzrw1, Lzh, CompressMode::Good)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressLzrw1, Lzrw1kh, CompressMode::Fast)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressDeflate, Deflate6, 6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressDeflate, Deflate1, 1)->Unit(benchmark::kMillisecond);

// Prints the usual table, then each coder's speed relative to Deflate level 1
// (medians when repetitions run, else the single runs).
class RelativeReporter : public benchmark::ConsoleReporter {
  public:
    // Colours only on a terminal.
    RelativeReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

    // Stores one speed per case for Finalize. With repetitions the single runs arrive before their
    // aggregates under the same key, so the median overwrites them.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Other aggregates, such as the mean or the deviation, would overwrite the speed with
            // a figure of another kind.
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            std::string key = run.run_name.function_name;
            if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
            m_speed[key] = it->second;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* op : {"compress", "decompress"}) {
            const std::string prefix = op;
            const double base = speed(prefix + "Deflate/Deflate1");
            // Without the baseline, for example when a filter left it out, there is nothing to
            // divide by and the whole block is skipped.
            if (base <= 0) continue;
            std::printf("%s speed relative to raw Deflate level 1:\n", op);
            for (const char* name : {"Lzrw1/Lzrw1kh", "Lzrw1/Lzh", "Deflate/Deflate6"}) {
                const double v = speed(prefix + name);
                // At a baseline of 200 MB/s, a coder at 300 MB/s prints 1.50x. MB means 1,000,000
                // bytes here.
                if (v > 0) std::printf("  %-18s %6.2fx  (%.1f MB/s)\n", name, v / base, v / 1e6);
            }
        }
    }

  private:
    // Answers 0 for a case that did not run, which Finalize takes as absent.
    double speed(const std::string& key) const {
        const auto it = m_speed.find(key);
        return it == m_speed.end() ? 0 : double(it->second);
    }
    std::map<std::string, double> m_speed;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Has to follow Initialize, which removes the flags it knows from argv; whatever remains is a
    // mistyped option.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RelativeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
