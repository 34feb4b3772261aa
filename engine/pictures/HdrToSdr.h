#pragma once

// Brings HLG and PQ pictures to the project's SDR BT.709 as FFmpeg's zscale
// renders them: their light (reference white, 203 nits, at SDR white, luma
// 235; HLG's system gamma on each component), BT.709 primaries, the transfer
// of SDR video, and highlights above reference white rolled off into the
// headroom above SDR white, up to luma 255 at the content's peak. Its
// pictures are 8-bit limited-range BT.709 4:2:0 planes with chroma sited at
// the centre of each 2 x 2 block, tagged so, which
// every road takes as it takes SDR video. Leaves SDR pictures (BT.2020 ones
// included) to the roads as they are; does no scaling. FFmpeg types are only
// forward-declared here.

#include "engine/ffmpeg/FfmpegHandles.h"
#include "engine/pictures/YuvColour.h"

#include <cstdint>

class HdrToSdr
{
public:
    enum class Transfer : std::uint8_t { Sdr, Hlg, Pq };

    // What a decoded picture is, as its tags say.
    struct Source
    {
        Transfer transfer = Transfer::Sdr;
        YuvColour::Colour colour;
        bool widePrimaries = true; // BT.2020; BT.709 when the stream says so
        double peak = nominalPeak; // nits of the brightest light the picture may hold

        bool hdr() const { return transfer != Transfer::Sdr; }
    };

    // The nits an SDR picture shows at its white (luma 235): HLG's 75%
    // signal, PQ's 203.
    static constexpr double referenceWhite = 203.0;
    // HLG's nominal display peak, at which its system gamma (1.2) turns its
    // scene light into display light, and so the peak of every HLG picture;
    // the peak of PQ pictures that name no plausible one.
    static constexpr double hlgPeak = 1000.0;
    static constexpr double nominalPeak = hlgPeak;
    // PQ's full scale, in nits.
    static constexpr double pqPeak = 10000.0;
    // The SDR signal at the top of 8-bit limited range (luma 255), 20 levels
    // above SDR white (1), and its light as a share of reference white
    // (BT.1886's 2.4 power). Light up to reference white is kept as it is;
    // what lies above it, up to the picture's peak, is rolled off into the
    // headroom up to here.
    static constexpr double headroomSignal = 239.0 / 219.0;
    static const double headroom;

    // What a decoded frame says about itself, the codec context's values
    // where the frame has none (the context may be null), as
    // YuvColour::ofFrame reads the range and matrix. The peak of a PQ picture
    // is its content light level (MaxCLL), else its mastering display's peak,
    // each only where it is plausible (above reference white, at most PQ's
    // full scale), else the nominal peak; an HLG picture's is HLG's peak.
    static Source sourceOf(const AVFrame *frame, const AVCodecContext *codec);

    // The display light of a grey `signal` (0 to 1) of the transfer, as a
    // share of reference white.
    static double greyLight(Transfer transfer, double signal);
    // Light (a share of reference white) after the highlights' roll-off for
    // pictures whose light reaches `peak` (the same share): kept up to
    // reference white (1), then bent smoothly to reach the headroom at the
    // peak; kept as it is where the peak lies within the headroom. Light past
    // the peak goes on rising, past the headroom, where it is clipped.
    static double rolledOff(double light, double peak);

    // Converts with up to `threads` threads (0: one per core), from a pool
    // the process shares.
    explicit HdrToSdr(int threads = 0);
    ~HdrToSdr();
    HdrToSdr(const HdrToSdr &) = delete;
    HdrToSdr &operator=(const HdrToSdr &) = delete;

    void setThreads(int threads);

    // The HLG or PQ picture of `source` in 8-bit limited-range BT.709 4:2:0 (yuv420p), a new frame
    // with the picture's times and properties, in a block of the picture pool.
    // Any YUV layout of any depth; 4:2:0 planes of 8 to 16 bits are read as
    // they are, others repacked first. Null without memory or for a layout
    // that cannot be read.
    ff::Frame toFrame(const AVFrame &picture, const Source &source);

private:
    const AVFrame *planar(const AVFrame &picture, int &depth);

    int threads = 0;
    ff::Sws repacker;
    ff::Frame repacked;
    int repackedFrom = -1;
};
