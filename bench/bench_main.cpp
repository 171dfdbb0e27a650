// talvek_bench: the micro-benchmarks of the reader, the scan and the
// bulletin stage, run inside one scratch directory that is removed at the end.
#include <benchmark/benchmark.h>

#include "bench_files.h"

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const bench::ScratchDirectory scratch = bench::enter_scratch_directory();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::leave_scratch_directory(scratch);
    return 0;
}
