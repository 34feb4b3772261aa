#pragma once

// Turns decoded pictures into RGBA rows, at their size or scaled, the way
// the preview's shader turns planes into colours: by the range and matrix
// the frame says (YuvColour), a colour sample for every pixel, each channel
// rounded to the nearest level. Planar YUV (with alpha, any depth, 4:2:0,
// 4:2:2 or 4:4:4) is converted by its own rows (YuvToRgbaRows.h), in vector
// code, the picture cut into bands of rows converted side by side; a picture
// of another size, or of another YUV layout, is first scaled by FFmpeg's
// scaler into planar YUV of the output's size and then converted so. FFmpeg's
// packed RGB from YUV rounds otherwise, up to three levels dark. RGB and
// palette pictures, and grey ones, go through the scaler alone: at their
// size into RGBA straight away, else into planar RGB (G, B, R and A where
// they have alpha) interleaved here. One per thread; keeps its scalers and
// planes from one picture to the next. Does not letterbox, turn or bring
// HLG and PQ to SDR; FFmpeg types are only forward-declared here.

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/pictures/YuvColour.h"

#include <cstdint>
#include <vector>

class PictureToRgba
{
public:
    // Each picture is spread over `threads` threads (0: one per core): the
    // caller's and those of the process's pool for pictures, and the
    // scaler's slice threads.
    explicit PictureToRgba(int threads = 0);
    ~PictureToRgba();
    PictureToRgba(const PictureToRgba &) = delete;
    PictureToRgba &operator=(const PictureToRgba &) = delete;

    void setThreads(int threads);

    // The picture of `frame` scaled to width x height into RGBA rows of
    // `stride` bytes at `rgba` (4-byte aligned, as the stride), its YUV
    // read by `colour`; `shrunk`: the picture stands for a larger one made
    // smaller, whose colour samples are spread between its pixels even at
    // the picture's own size. A scaler that cannot be made for these sizes
    // and format is not tried again until they change. False on failure.
    bool convert(const AVFrame &frame, YuvColour::Colour colour, std::uint8_t *rgba, int stride, int width,
                 int height, bool shrunk = false);

private:
    // How pictures of the current sizes and format go.
    enum class Road {
        Rows,          // the rows read the frame's planes
        ScaledYuvRows, // the scaler makes YUV of the output's size, which the rows read
        Scaler,        // the scaler makes RGB (RGB, palette and grey pictures)
    };
    // Sets up the road for these sizes and format, its scaler where it has
    // one (left null when it cannot be made).
    void prepare(const AVFrame &frame, int width, int height, bool shrunk);
    // The frame scaled into `yuvBuffer`, as a frame that refers to it.
    bool scaleYuv(const AVFrame &frame, int width, int height, AVFrame &scaled);
    bool convertRows(const AVFrame &frame, YuvColour::Colour colour, std::uint8_t *rgba, int stride, int width,
                     int height);
    bool convertByScaler(const AVFrame &frame, YuvColour::Colour colour, std::uint8_t *rgba, int stride, int width,
                         int height);

    int threads = 0;
    int fromWidth = 0, fromHeight = 0, fromFormat = -1, toWidth = 0, toHeight = 0;
    bool tried = false; // a road for these sizes and format
    bool madeShrunk = false;
    Road road = Road::Scaler;
    // The scaler of the Scaler road, and the planar RGB it writes (-1: RGBA)
    // into `planeBuffer`.
    ff::Sws scaler;
    int planesFormat = -1;
    std::vector<std::uint8_t> planeBuffer;
    // The scaler of the ScaledYuvRows road, and the planar YUV of the
    // output's size it writes into `yuvBuffer`.
    ff::Sws yuvScaler;
    int yuvFormat = -1;
    std::vector<std::uint8_t> yuvBuffer;
};
