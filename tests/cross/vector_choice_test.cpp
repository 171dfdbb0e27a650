// The scan's vector width is chosen at start from what the processor
// reports. Under an emulator the processor is known: the test run names
// the width it must get (TALVEK_EXPECTED_VECTOR: neon or one_byte), so that
// a run meant to hold NEON to the one-byte way cannot pass on the one-byte
// way alone, and a processor without NEON never meets a NEON instruction.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/byte_vector.h"
#include "reference/reference_paths.h"

namespace {

TEST(VectorChoice, TheWidthIsTheOneTheProcessorRuns)
{
    const char* expected = std::getenv("TALVEK_EXPECTED_VECTOR");
    if (expected == nullptr) {
        GTEST_SKIP() << "no expected width named for this processor";
    }
#if defined(TALVEK_ARM_VECTORS)
    const std::string chosen = widest_vector_width() == VectorWidth::arm_neon ? "neon" : "one_byte";
#else
    const std::string chosen = widest_vector_width() == VectorWidth::one_byte ? "one_byte" : "other";
#endif
    EXPECT_EQ(chosen, expected);
    EXPECT_EQ(usable_vector_widths().back(), widest_vector_width());
}

}  // namespace
