// The scan stage over a generated board log: the reader, the bulk path and
// the work file, as one run does them; and the scan's two ways side by
// side over the same open log, the bulk path and its line-by-line reference.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "bench_files.h"
#include "common/file_writer.h"
#include "common/line_reader.h"
#include "reference/reference_paths.h"
#include "report/bulk_scan.h"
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

// One way of the scan over the same open log: line by line, or in bulk at
// one vector width.
enum class Way { line_by_line, one_byte, widest };

void BM_ScanWay(benchmark::State& state, Way way)
{
    const std::string log_path = "scan.log";
    bench::generate_log(log_path, kLogBytes, 0.081);
    OpenFiles files;
    for (auto _ : state) {
        TextLineReader& log = open_reader(files, log_path);
        TextFileWriter& work = create_writer(files, kWorkFileName);
        if (way == Way::line_by_line) {
            copy_drop_pairs_line_by_line(log, work);
        } else {
            copy_drop_pairs_in_bulk(log, work,
                                    way == Way::widest ? widest_vector_width() : VectorWidth::one_byte);
        }
        close_reader(log);
        close_writer(work);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bench::file_size(log_path)));
}
BENCHMARK_CAPTURE(BM_ScanWay, in_bulk, Way::widest)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanWay, in_bulk_one_byte, Way::one_byte)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ScanWay, line_by_line, Way::line_by_line)->Unit(benchmark::kMillisecond);

}  // namespace
