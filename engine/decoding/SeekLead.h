#pragma once

// Where a seek sends a file's demuxer so that the first picture its codec
// hands out lies at or before the target, for every road that seeks (the
// decoder, the export's frame source, thumbnails): how far before a target
// each file needs it, learnt from the seeks made in it, and where a seek that
// landed after its target goes back to. A key frame's first picture comes
// after the key frame itself where pictures are reordered; in a stream with
// periodic intra refresh (no key frames but recovery points) the codec hands
// out nothing until a whole picture has been refreshed, seconds later. Knows
// no codec and reads no file: its callers tell it what their seeks found.

#include <QString>

class SeekLead
{
public:
    // Seconds before a target at which a seek in `path` begins: the longest
    // gap seen in that file between the key frame a seek landed on and the
    // first picture the codec handed out; 0 until a seek in it landed.
    static double of(const QString &path);
    // A seek in `path` landed on a key frame at `packetTime` (its decoding
    // time where known) and the codec's first picture is at `frameTime`.
    static void note(const QString &path, double packetTime, double frameTime);

    // The position to go back to after a seek sent to `position` for
    // `target` landed after it: the first packet read at `packetTime` (NaN:
    // none, or not a key frame), the first picture at `frameTime` (infinity:
    // none before the end). A landing on the key frame at or before where it
    // was sent (a container with an index) goes back by the gap it showed,
    // in one step; one that a seek by guessing put after that position goes
    // back `guessStep` further, which doubles each time it is taken. Always
    // before `position`; 0 is the start of the file.
    static double retreat(double target, double position, double packetTime, double frameTime, double frameStep,
                          double &guessStep);
    // What `guessStep` starts at.
    static constexpr double firstGuessStep = 1.0;
};
