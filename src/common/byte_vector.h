// Bytes tested many at a time by the standard library's vector types: as
// wide as the machine the program is built for takes without asking for
// more, 16 bytes on any x86-64. The scan and the bulletin stage share it.
#pragma once

#include <experimental/simd>

using ByteVector = std::experimental::native_simd<unsigned char>;
using ByteMask = ByteVector::mask_type;

// The vector of the bytes at `bytes`, which need no alignment.
inline ByteVector load_bytes(const unsigned char* bytes)
{
    return ByteVector(bytes, std::experimental::element_aligned);
}
