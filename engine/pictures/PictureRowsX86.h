#pragma once

// What the picture rows' wider code (HdrToSdrRowsX86.cpp,
// YuvToRgbaRowsX86.cpp) asks of an x86 processor, for those files alone.

namespace PictureRowsX86 {

// The processor runs AVX2 and FMA code; asked once.
inline bool hasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return avx2;
}

} // namespace PictureRowsX86
