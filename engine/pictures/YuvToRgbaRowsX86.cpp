// PictureToRgba's band functions in AVX2 and FMA code, for x86 processors
// that have them (the build's own code keeps to what every x86-64 processor
// has): twice the vector width, and pixels written eight at a time by
// packing their channels with saturation, which clips them to 0 to 255 as
// the ordinary loops do, and shuffling them into place.

#include "engine/pictures/YuvToRgbaRows.h"

#include "engine/pictures/PictureRowsX86.h"

#include <immintrin.h>

namespace YuvToRgbaRows {

namespace {

// Eight samples as floats.
template<typename Sample>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline __m256 eight(const Sample *samples)
{
    if constexpr (sizeof(Sample) == 1)
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(samples))));
    else
        return _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(samples))));
}

// Eight RGBA pixels of channels as whole numbers (alpha 0 to 255), each
// colour clipped to 0 to 255 by the packs.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void store(__m256i r, __m256i g, __m256i b, __m256i a,
                                                                   std::uint32_t *out)
{
    // Each 128-bit half holds four pixels: R0-3 G0-3 B0-3 A0-3, then R0 G0 B0 A0 R1 ...
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                           9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(r, g), _mm256_packs_epi32(b, a));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_shuffle_epi8(bytes, order));
}

// Eight pixels' red, green and blue, as whole numbers before clipping.
template<typename Sample>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void colours(const Sample *luma, const float *red,
                                                                     const float *green, const float *blue,
                                                                     __m256 weight, __m256i &r, __m256i &g,
                                                                     __m256i &b)
{
    const __m256 y = eight(luma);
    r = _mm256_cvttps_epi32(_mm256_fmadd_ps(y, weight, _mm256_loadu_ps(red)));
    g = _mm256_cvttps_epi32(_mm256_fmadd_ps(y, weight, _mm256_loadu_ps(green)));
    b = _mm256_cvttps_epi32(_mm256_fmadd_ps(y, weight, _mm256_loadu_ps(blue)));
}

struct Avx2Pixels
{
    template<typename Sample>
    [[gnu::target("avx2,fma")]] static void opaque(const Sample *luma, const float *red, const float *green,
                                                   const float *blue, int n, const Plan &p, std::uint32_t *out)
    {
        const __m256 weight = _mm256_set1_ps(p.y);
        const __m256i full = _mm256_set1_epi32(255);
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            __m256i r, g, b;
            colours(luma + i, red + i, green + i, blue + i, weight, r, g, b);
            store(r, g, b, full, out + i);
        }
        opaquePixels(luma + i, red + i, green + i, blue + i, n - i, p, out + i);
    }

    template<typename Sample>
    [[gnu::target("avx2,fma")]] static void withAlpha(const Sample *luma, const Sample *alpha, const float *red,
                                                      const float *green, const float *blue, int n, const Plan &p,
                                                      std::uint32_t *out)
    {
        const __m256 weight = _mm256_set1_ps(p.y), alphaWeight = _mm256_set1_ps(p.alpha), half = _mm256_set1_ps(0.5f);
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            __m256i r, g, b;
            colours(luma + i, red + i, green + i, blue + i, weight, r, g, b);
            const __m256i a =
                sizeof(Sample) == 1
                    ? _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(alpha + i)))
                    : _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(alphaWeight, eight(alpha + i)), half));
            store(r, g, b, a, out + i);
        }
        alphaPixels(luma + i, alpha + i, red + i, green + i, blue + i, n - i, p, out + i);
    }
};

template<typename Sample>
[[gnu::target("avx2,fma")]] void avx2Rows(const Pictures &pictures, int first, int last, const Plan &plan)
{
    convertAnyRows<Sample, Avx2Pixels>(pictures, first, last, plan);
}

} // namespace

Rows wideRows(bool deep)
{
    if (!PictureRowsX86::hasAvx2())
        return nullptr;
    return deep ? avx2Rows<std::uint16_t> : avx2Rows<std::uint8_t>;
}

} // namespace YuvToRgbaRows
