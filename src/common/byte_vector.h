// Bytes tested many at a time, as wide as the processor the program runs on
// allows: the one place where a vector width is chosen and where one is
// added. The width is chosen once, at the start of the scan, from what the
// processor reports (widest_vector_width); code that tests bytes in bulk is
// written once over a `Lanes` type and compiled for every width below.
//
// A width is a Lanes type with these members, each a plain operation on
// kWidth bytes at once:
//   kWidth          bytes in a vector
//   kBitsPerLane    bits a lane takes in the answer of lane_bits
//   Vector          the vector type
//   load(p)         the kWidth bytes at p, which need no alignment
//   splat(b)        every lane b
//   min, bit_or, bit_xor
//   any_zero(v)     whether some lane of v is 0
//   lane_bits(a, b) kBitsPerLane bits per lane, set where a and b are equal,
//                   lane 0 lowest
// Code for a width that the baseline of the build lacks (AVX2 everywhere,
// SSE2 in a 32-bit x86 build, NEON in a 32-bit ARM build) is compiled
// between that width's TALVEK_BEGIN_..._CODE and TALVEK_END_VECTOR_CODE, so
// that the rest of the program stays runnable on any processor of the
// target.
//
// Adding a width: an enumerator below (in order of width within its
// processor family), its test in widest_vector_width (byte_vector.cpp), its
// Lanes type with begin and end macros here, and in bulk_scan.cpp one more
// inclusion of its vector code and a case in each of the three switches
// that choose it (the drop-line search, the session search, the look back). A test build may cap
// the choice (the TALVEK_WIDEST_VECTOR cache entry), so that every width
// runs every test on a machine that has a wider one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// A build for a processor family without vector code here, or one made
// without it on purpose (TALVEK_PLAIN_VECTORS, a test build), has only the
// one-byte width.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(TALVEK_PLAIN_VECTORS)
#include <immintrin.h>
#define TALVEK_X86_VECTORS 1
#endif
// NEON on little-endian ARM: the baseline of every 64-bit build, and of a
// 32-bit one only where the processor reports it (armhf does not assume it).
// A 32-bit build with floating point in software (the ARMv6 program, for
// processors that have no NEON at all) cannot hold its registers.
#if (defined(__aarch64__) || defined(__arm__)) && !defined(__ARM_BIG_ENDIAN) && !defined(__SOFTFP__) && \
    !defined(TALVEK_PLAIN_VECTORS)
#include <arm_neon.h>
#define TALVEK_ARM_VECTORS 1
#endif

enum class VectorWidth : std::uint8_t {
    one_byte,  // every processor: one byte a step
#if defined(TALVEK_X86_VECTORS)
    x86_sse2,  // 16 bytes a step
    x86_avx2,  // 32 bytes a step
#endif
#if defined(TALVEK_ARM_VECTORS)
    arm_neon,  // 16 bytes a step
#endif
};

// The widest width this program has that the processor runs, no wider than
// the test build's cap when it sets one. Asks the processor each time: the
// caller asks once and passes the answer on.
VectorWidth widest_vector_width();

// The lane of the lowest and of the highest set lane of lane_bits' answer,
// which must not be 0; the answer without lane `lane`.
template <class Lanes>
constexpr std::size_t first_lane(std::uint64_t bits)
{
    return static_cast<std::size_t>(std::countr_zero(bits)) / Lanes::kBitsPerLane;
}
template <class Lanes>
constexpr std::size_t last_lane(std::uint64_t bits)
{
    return static_cast<std::size_t>(63 - std::countl_zero(bits)) / Lanes::kBitsPerLane;
}
template <class Lanes>
constexpr std::uint64_t without_lane(std::uint64_t bits, std::size_t lane)
{
    constexpr std::uint64_t kLaneMask = (std::uint64_t{1} << Lanes::kBitsPerLane) - 1;
    return bits & ~(kLaneMask << (lane * Lanes::kBitsPerLane));
}

// Every lane from `lane` on, in lane_bits' form; `lane` below kWidth.
template <class Lanes>
constexpr std::uint64_t lanes_from(std::size_t lane)
{
    return ~std::uint64_t{0} << (lane * Lanes::kBitsPerLane);
}

// One byte a step: the width every build has, and the plain form the wider
// ones are held to.
struct OneByteLanes {
    static constexpr std::size_t kWidth = 1;
    static constexpr std::size_t kBitsPerLane = 1;
    using Vector = unsigned char;
    static Vector load(const unsigned char* bytes) { return *bytes; }
    static Vector splat(unsigned char byte) { return byte; }
    static Vector min(Vector a, Vector b) { return a < b ? a : b; }
    static Vector bit_or(Vector a, Vector b) { return static_cast<Vector>(a | b); }
    static Vector bit_xor(Vector a, Vector b) { return static_cast<Vector>(a ^ b); }
    static bool any_zero(Vector v) { return v == 0; }
    static std::uint64_t lane_bits(Vector a, Vector b) { return a == b ? 1 : 0; }
};

// The end of code compiled for a width the baseline lacks.
#if defined(__clang__)
#define TALVEK_END_VECTOR_CODE _Pragma("clang attribute pop")
#else
#define TALVEK_END_VECTOR_CODE _Pragma("GCC pop_options")
#endif

#if defined(TALVEK_X86_VECTORS)

#if defined(__clang__)
#define TALVEK_BEGIN_SSE2_CODE \
    _Pragma("clang attribute push(__attribute__((target(\"sse2\"))), apply_to = function)")
#define TALVEK_BEGIN_AVX2_CODE \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#else
#define TALVEK_BEGIN_SSE2_CODE _Pragma("GCC push_options") _Pragma("GCC target(\"sse2\")")
#define TALVEK_BEGIN_AVX2_CODE _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#endif

TALVEK_BEGIN_SSE2_CODE
struct Sse2Lanes {
    static constexpr std::size_t kWidth = 16;
    static constexpr std::size_t kBitsPerLane = 1;
    using Vector = __m128i;
    static Vector load(const unsigned char* bytes)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    }
    static Vector splat(unsigned char byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
    static Vector min(Vector a, Vector b) { return _mm_min_epu8(a, b); }
    static Vector bit_or(Vector a, Vector b) { return _mm_or_si128(a, b); }
    static Vector bit_xor(Vector a, Vector b) { return _mm_xor_si128(a, b); }
    static bool any_zero(Vector v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0; }
    static std::uint64_t lane_bits(Vector a, Vector b)
    {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
    }
};
TALVEK_END_VECTOR_CODE

TALVEK_BEGIN_AVX2_CODE
struct Avx2Lanes {
    static constexpr std::size_t kWidth = 32;
    static constexpr std::size_t kBitsPerLane = 1;
    using Vector = __m256i;
    static Vector load(const unsigned char* bytes)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    }
    static Vector splat(unsigned char byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
    static Vector min(Vector a, Vector b) { return _mm256_min_epu8(a, b); }
    static Vector bit_or(Vector a, Vector b) { return _mm256_or_si256(a, b); }
    static Vector bit_xor(Vector a, Vector b) { return _mm256_xor_si256(a, b); }
    static bool any_zero(Vector v)
    {
        return _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())) != 0;
    }
    static std::uint64_t lane_bits(Vector a, Vector b)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
    }
};
TALVEK_END_VECTOR_CODE

#endif

#if defined(TALVEK_ARM_VECTORS)

#if defined(__clang__)
#define TALVEK_BEGIN_NEON_CODE \
    _Pragma("clang attribute push(__attribute__((target(\"neon\"))), apply_to = function)")
#elif defined(__aarch64__)
#define TALVEK_BEGIN_NEON_CODE _Pragma("GCC push_options")
#else
#define TALVEK_BEGIN_NEON_CODE _Pragma("GCC push_options") _Pragma("GCC target(\"fpu=neon\")")
#endif

// NEON has no byte mask as x86's movemask gives one. lane_bits narrows the
// compare's answer instead: each pair of byte lanes, read as one 16-bit
// lane, is shifted right by 4 and cut to its low byte, which leaves the
// high half of the even lane's byte below the low half of the odd one's:
// four bits per lane, lane 0 lowest, 64 bits for the 16 lanes. This holds
// on little-endian ARM only, where byte lane 2i is the low byte of 16-bit
// lane i (the build takes NEON nowhere else). Worked through, with lanes 1
// and 2 equal and the others not:
//
//   compare, lane 0..3     00 FF FF 00 ...
//   16-bit lanes 0, 1      FF00 00FF
//   shifted right by 4     0FF0 000F
//   low bytes              F0 0F        -> bits 0x...0FF0: lanes 1 and 2
TALVEK_BEGIN_NEON_CODE
struct NeonLanes {
    static constexpr std::size_t kWidth = 16;
    static constexpr std::size_t kBitsPerLane = 4;
    using Vector = uint8x16_t;
    static Vector load(const unsigned char* bytes) { return vld1q_u8(bytes); }
    static Vector splat(unsigned char byte) { return vdupq_n_u8(byte); }
    static Vector min(Vector a, Vector b) { return vminq_u8(a, b); }
    static Vector bit_or(Vector a, Vector b) { return vorrq_u8(a, b); }
    static Vector bit_xor(Vector a, Vector b) { return veorq_u8(a, b); }
    static std::uint64_t nibbles(uint8x16_t lanes)
    {
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(lanes), 4)), 0);
    }
    static bool any_zero(Vector v) { return nibbles(vceqq_u8(v, vdupq_n_u8(0))) != 0; }
    static std::uint64_t lane_bits(Vector a, Vector b) { return nibbles(vceqq_u8(a, b)); }
};
TALVEK_END_VECTOR_CODE

#endif
