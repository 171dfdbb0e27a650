// The bulletin stage over a work file of many pairs: both passes over the
// work file, the user lines, and the delete at the end; and the body's two
// ways side by side over the same work file, the bulk path and its
// line-by-line reference.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bench_files.h"
#include "common/file_writer.h"
#include "common/line_reader.h"
#include "reference/reference_paths.h"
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

using WriteUserLines = std::uint64_t (*)(TextLineReader&, TextFileWriter&);

void BM_BodyWay(benchmark::State& state, WriteUserLines write_user_lines)
{
    static const std::string pairs = work_file_of_many_pairs();
    const std::string work_path = "pairs.dat";
    bench::write_file(work_path, pairs);
    OpenFiles files;
    std::uint64_t user_lines = 0;
    for (auto _ : state) {
        TextLineReader& work = open_reader(files, work_path);
        TextFileWriter& bulletin = create_writer(files, "drops.bbs");
        user_lines = write_user_lines(work, bulletin);
        close_reader(work);
        close_writer(bulletin);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(pairs.size()));
    state.counters["user_lines"] = static_cast<double>(user_lines);
}
BENCHMARK_CAPTURE(BM_BodyWay, in_bulk, &write_user_lines_in_bulk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BodyWay, line_by_line, &write_user_lines_line_by_line)->Unit(benchmark::kMillisecond);

}  // namespace
