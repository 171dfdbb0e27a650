// The scan stage over a generated board log: the reader, both marker
// searches and the work file, as one run does them.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "bench_files.h"
#include "report/scan_log.h"

namespace {

constexpr std::size_t kLogBytes = 64u << 20;

void BM_ScanLog(benchmark::State& state, const char* name, double drop_rate)
{
    const std::string log_path = name;
    bench::generate_log(log_path, kLogBytes, drop_rate);
    const RunConfig config{log_path, "drops.bbs"};
    OpenFiles files;
    for (auto _ : state) {
        scan_log(files, config);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bench::file_size(log_path)));
    state.counters["workfile_MiB"] = static_cast<double>(bench::file_size(kWorkFileName)) / (1u << 20);
}
BENCHMARK_CAPTURE(BM_ScanLog, usual_drops, "scan.log", 0.081)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanLog, all_drops, "allscan.log", 1.0)->Unit(benchmark::kMillisecond);

}  // namespace
