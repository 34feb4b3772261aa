// HdrToSdr's band functions in AVX2 and FMA code, for x86 processors that
// have them (the build's own code keeps to what every x86-64 processor has):
// twice the vector width, and table look-ups by gather instructions.

#include "engine/pictures/HdrToSdrRows.h"

#include "engine/pictures/PictureRowsX86.h"

namespace HdrToSdrRows {

namespace {

template<typename Sample>
[[gnu::target("avx2,fma")]] void avx2Rows(const Pictures &pictures, int first, int last, const Plan &plan)
{
    convertRows<Sample>(pictures, first, last, plan);
}

} // namespace

Rows wideRows(bool deep)
{
    if (!PictureRowsX86::hasAvx2())
        return nullptr;
    return deep ? avx2Rows<std::uint16_t> : avx2Rows<std::uint8_t>;
}

} // namespace HdrToSdrRows
