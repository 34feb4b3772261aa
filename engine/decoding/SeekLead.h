#pragma once

// Where a seek sends a file's demuxer so that the first picture its codec
// hands out lies at or before the target, for every road that seeks (the
// decoder, the export's frame source, thumbnails): how far before a target
// each file needs it, learnt from the seeks made in it, and where a seek that
// landed after its target goes back to. A key frame's first picture may come
// after the time the demuxer finds it by (an open GOP's pictures shown before
// a key frame are decoded after it, from the GOP before); in a stream with
// periodic intra refresh (no key frames but recovery points) the codec hands
// out nothing until a whole picture has been refreshed, seconds later. Knows
// no codec and reads no file: its callers tell it what their seeks found.

#include <QString>

#include <limits>

class SeekLead
{
public:
    // What a seek found: the key frame it read first and the first frame the
    // codec handed out after it.
    struct Landing
    {
        // The key frame's presentation and decoding time (the presentation
        // time where the container has no other); NaN when the first packet
        // read was no key frame.
        double keyShown = std::numeric_limits<double>::quiet_NaN();
        double keyDecoded = std::numeric_limits<double>::quiet_NaN();
        // Infinity: none before the end.
        double firstFrame = std::numeric_limits<double>::infinity();
    };

    // Seconds before a target at which a seek in `path` begins: the longest
    // recovery seen in that file, from the time a demuxer may find a key
    // frame by to the first picture the codec handed out after it; 0 until
    // one was seen.
    static double of(const QString &path);
    // A seek in `path` landed so, in a stream of `frameStep` frames.
    static void note(const QString &path, const Landing &landing, double frameStep);

    // The position to go back to after a seek sent to `position` for `target`
    // landed after it. A landing on the key frame at or before where it was
    // sent (a container with an index) goes back in one step: before that
    // key frame, and where the codec's first picture came a recovery after
    // it, by that recovery from the target. One that a seek by guessing put
    // after that position (or that found no key frame or no picture) goes
    // back `guessStep` further, which doubles each time it is taken. Always
    // before `position`; 0 is the start of the file.
    static double retreat(double target, double position, const Landing &landing, double frameStep,
                          double &guessStep);
    // What `guessStep` starts at.
    static constexpr double firstGuessStep = 1.0;

private:
    // How long after the key frame the codec's first picture came, where it
    // came after the key frame's own (a recovery point's refresh); counted
    // from the key frame's decoding time, the earliest a demuxer finds it by
    // (some find it by its presentation time, MP4's by its decoding time
    // moved by the edit list), so that a seek that far before a target lands
    // on a key frame that recovers by then. NaN where there was none.
    static double recovery(const Landing &landing, double frameStep);
};
