// The line reader's throughput over a generated board log and over bytes
// that keep it off its fast path: NULs, LF-only lines, lone CRs, the end mark.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

#include "bench_files.h"
#include "common/line_reader.h"
#include "common/open_files.h"

namespace {

constexpr std::size_t kLogBytes = 64u << 20;
constexpr std::size_t kHostileBytes = 8u << 20;
constexpr std::size_t kSmallBlock = 512;

// Reads the file to its end as the scan does; returns the bytes handed out.
std::size_t read_all_lines(const std::string& path, std::size_t block_size)
{
    OpenFiles files;
    TextLineReader& reader = open_reader(files, path, block_size);
    std::size_t bytes = 0;
    while (!at_end(reader)) {
        bytes += read_line(reader).size();
    }
    close_reader(reader);
    return bytes;
}

void run_reader(benchmark::State& state, const std::string& path, std::size_t block_size,
                std::size_t bytes_reached)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(read_all_lines(path, block_size));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes_reached));
}

const std::string& generated_log()
{
    static const std::string path = [] {
        const std::string name = "reader.log";
        bench::generate_log(name, kLogBytes, 0.081);
        return name;
    }();
    return path;
}

// Each hostile input is written the first time a benchmark asks for it.
std::string hostile_file(const std::string& name, std::string (*make)())
{
    static std::set<std::string> made;
    if (made.insert(name).second) {
        bench::write_file(name, make());
    }
    return name;
}

// Sixty-four LF-ended rows, then a CR LF: one line of 4 KiB, far below the
// line limit, where every LF is data.
std::string lf_only_lines()
{
    std::string block;
    for (int row = 0; row < 64; ++row) {
        block += std::string(63, 'x') + "\n";
    }
    block += "end\r\n";
    return bench::repeated(block, kHostileBytes);
}

std::string lone_cr_lines()
{
    return bench::repeated("14:32 JOHN SMITH [2400 baud, node 1] - Logged on Thu, 12-17-26\r", kHostileBytes);
}

std::string only_crs()
{
    return std::string(kHostileBytes, '\r');
}

std::string only_nuls()
{
    return std::string(kHostileBytes, '\0');
}

std::string nul_in_every_line()
{
    using namespace std::string_view_literals;
    return bench::repeated("14:33   Read 12 messages in MAIN\0\r\n"sv, kHostileBytes);
}

std::string log_with_end_mark_last()
{
    return bench::read_file(generated_log()) + '\x1A';
}

// The mark halfway: the second half is never read.
std::string log_with_end_mark_halfway()
{
    std::string log = bench::read_file(generated_log());
    log[log.size() / 2] = '\x1A';
    return log;
}

void BM_ReadGeneratedLog(benchmark::State& state)
{
    const std::string& path = generated_log();
    run_reader(state, path, static_cast<std::size_t>(state.range(0)), bench::file_size(path));
}
BENCHMARK(BM_ReadGeneratedLog)->Arg(kSmallBlock)->Arg(kReadBlockSize)->Unit(benchmark::kMillisecond);

void BM_ReadHostile(benchmark::State& state, const char* name, std::string (*make)(), double share_read)
{
    const std::string path = hostile_file(name, make);
    const auto reached = static_cast<std::size_t>(static_cast<double>(bench::file_size(path)) * share_read);
    run_reader(state, path, kReadBlockSize, reached);
}
BENCHMARK_CAPTURE(BM_ReadHostile, all_nul, "nuls.dat", only_nuls, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadHostile, lf_only_lines, "lfonly.dat", lf_only_lines, 1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadHostile, lone_cr_lines, "lonecr.dat", lone_cr_lines, 1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadHostile, only_crs, "onlycr.dat", only_crs, 1.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadHostile, nul_in_every_line, "nulline.dat", nul_in_every_line, 1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadHostile, end_mark_last, "marklast.dat", log_with_end_mark_last, 1.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadHostile, end_mark_halfway, "markhalf.dat", log_with_end_mark_halfway, 0.5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
