#include "common/byte_vector.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

// What the processor runs: on x86 asked of it through the compiler's own
// test, which also asks whether the system keeps the wide registers; on ARM
// as the system reports it.
VectorWidth widest_the_processor_runs()
{
#if defined(TALVEK_X86_VECTORS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return VectorWidth::x86_avx2;
    }
    if (__builtin_cpu_supports("sse2")) {
        return VectorWidth::x86_sse2;
    }
#endif
#if defined(TALVEK_ARM_VECTORS)
    if (platform::processor_runs_neon()) {
        return VectorWidth::arm_neon;
    }
#endif
    return VectorWidth::one_byte;
}

}  // namespace

VectorWidth widest_vector_width()
{
#if defined(TALVEK_WIDEST_VECTOR)
    return std::min(widest_the_processor_runs(), VectorWidth::TALVEK_WIDEST_VECTOR);
#else
    return widest_the_processor_runs();
#endif
}
