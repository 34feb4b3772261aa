#pragma once

// Video frames made up by tests: RGBA from a function of the pixel position.

#include "engine/pictures/VideoFrame.h"

#include <QColor>

#include <functional>
#include <memory>

namespace TestFrames {

// Rows top first; the colour's own alpha is kept.
inline VideoFramePtr rgba(int w, int h, const std::function<QColor(int, int)> &colour)
{
    auto f = std::make_shared<VideoFrame>();
    f->width = w;
    f->height = h;
    f->rgbaStride = w * 4;
    f->valid = true;
    f->rgba.resize(qsizetype(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QColor c = colour(x, y);
            uchar *p = reinterpret_cast<uchar *>(f->rgba.data()) + (qsizetype(y) * w + x) * 4;
            p[0] = uchar(c.red());
            p[1] = uchar(c.green());
            p[2] = uchar(c.blue());
            p[3] = uchar(c.alpha());
        }
    return f;
}

} // namespace TestFrames
