#pragma once

// Bytes widened to floats and narrowed back, for the processors' vectorised
// loops over pixels (OpenCV's universal intrinsics). Included only by the
// files that run such loops.

#include <opencv2/core/hal/intrin.hpp>

#if CV_SIMD
namespace ByteLanes {

// `cv::v_uint8::nlanes` bytes as four float vectors, lowest first.
inline void toFloats(const cv::v_uint8 &bytes, cv::v_float32 out[4])
{
    cv::v_uint16 low, high;
    cv::v_expand(bytes, low, high);
    cv::v_uint32 a, b, c, d;
    cv::v_expand(low, a, b);
    cv::v_expand(high, c, d);
    out[0] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(a));
    out[1] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(b));
    out[2] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(c));
    out[3] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(d));
}

// Four float vectors, truncated (all within 0 to 255), back to bytes.
inline cv::v_uint8 toBytes(const cv::v_float32 in[4])
{
    return cv::v_pack_u(cv::v_pack(cv::v_trunc(in[0]), cv::v_trunc(in[1])),
                        cv::v_pack(cv::v_trunc(in[2]), cv::v_trunc(in[3])));
}

} // namespace ByteLanes
#endif
