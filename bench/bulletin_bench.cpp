// The bulletin stage over a work file of many pairs: both passes over the
// work file, the user lines, and the delete at the end.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "bench_files.h"
#include "report/bulletin.h"
#include "report/scan_log.h"

namespace {

constexpr std::size_t kLogBytes = 64u << 20;

// The work file the scan leaves for a log in which every session drops.
std::string work_file_of_many_pairs()
{
    const RunConfig config{"pairs.log", "drops.bbs"};
    bench::generate_log(config.log_path, kLogBytes, 1.0);
    OpenFiles files;
    scan_log(files, config);
    return bench::read_file(kWorkFileName);
}

void BM_WriteBulletin(benchmark::State& state)
{
    static const std::string pairs = work_file_of_many_pairs();
    const RunConfig config{"pairs.log", "drops.bbs"};
    OpenFiles files;
    for (auto _ : state) {
        // The stage deletes the work file at its end.
        state.PauseTiming();
        bench::write_file(kWorkFileName, pairs);
        state.ResumeTiming();
        write_bulletin(files, config);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(pairs.size()));
    state.counters["workfile_MiB"] = static_cast<double>(pairs.size()) / (1u << 20);
    state.counters["bulletin_MiB"] = static_cast<double>(bench::file_size(config.bulletin_path)) / (1u << 20);
}
BENCHMARK(BM_WriteBulletin)->Unit(benchmark::kMillisecond);

}  // namespace
