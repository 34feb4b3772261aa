// PictureToRgba's band functions in AVX2 and FMA code, for x86 processors
// that have them (the build's own code keeps to what every x86-64 processor
// has): twice the vector width.

#include "engine/pictures/YuvToRgbaRows.h"

namespace YuvToRgbaRows {

namespace {

template<typename Sample>
[[gnu::target("avx2,fma")]] void avx2Rows(const Pictures &pictures, int first, int last, const Plan &plan)
{
    convertAnyRows<Sample>(pictures, first, last, plan);
}

} // namespace

Rows wideRows(bool deep)
{
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (!avx2)
        return nullptr;
    return deep ? avx2Rows<std::uint16_t> : avx2Rows<std::uint8_t>;
}

} // namespace YuvToRgbaRows
