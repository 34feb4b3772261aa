#pragma once

// What an import learns about a file before it becomes a media record:
// through FFmpeg with the same probe options as the decoders, and a file
// whose content FFmpeg takes for a picture by reading its picture's header
// (`StillPicture`). Reads the file only; registers nothing.

#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

struct MediaItem;
namespace ff {
class Interrupt;
}

struct MediaProbe
{
    bool usable = false; // false: the file is left out of the import
    bool isImage = false; // a still picture, told by its content
    bool hasVideo = false;
    bool hasAudio = false;
    int width = 0;  // the picture as shown: turned upright, its pixels' shape applied,
                    // within ProjectLimits::maxMediaSide at its proportions
    int height = 0;
    double fps = 30.0;
    double duration = 0.0; // seconds
    // Where what the file holds ends, when that is well before `duration`
    // (a file cut short: its container tells the whole length); else -1.
    double endsAt = -1.0;
    // A still whose picture cannot be read, or a file whose only stream is a
    // picture of no size: why, in words for the user (it is then not usable,
    // its size 0 x 0). Empty otherwise.
    QString failure;
    // False when the file did not answer within `answerLimit` (a stalled
    // share, a pipe nothing writes to), or the probe was cancelled.
    bool answered = true;

    // How long one read of an imported file may wait for it to answer.
    static constexpr std::chrono::milliseconds answerLimit{5000};

    // A still picture is usable (5 s) when its header reads and its picture
    // would be read within the program's bound (`StillPicture::header`: its
    // pixels are not decoded); one that would not is left out with a
    // `failure`, and a file taken for a picture by its name only is no
    // picture when neither Qt nor FFmpeg reads it as one. A film whose
    // picture has no size and that has no sound is left out with a
    // `failure`. Any other file must open and last longer than 0 s: where its
    // container only guesses its length from the bit rate (or has none),
    // the length is where its packets end, read within the limit; a GIF
    // that still has none lasts 5 s. The picture described is the video
    // stream the decoders show (`ff::findVideoStream`).
    // `cancel`, when given, ends the probe early (it is then not usable);
    // `limit` replaces `answerLimit`.
    static MediaProbe probe(const QString &path, const ff::Interrupt *cancel = nullptr,
                            std::chrono::milliseconds limit = answerLimit);
    // The probes of several files, in order, made side by side on threads of
    // their own; returns when all are done. Safe to call from any thread.
    static std::vector<MediaProbe> probeAll(const QStringList &paths, const ff::Interrupt *cancel = nullptr,
                                            std::chrono::milliseconds limit = answerLimit);

    // The probe values a media record carries, and writing them into one:
    // the kinds of streams, the picture size and rate, the still flag and
    // why a still's picture does not read.
    static MediaProbe of(const MediaItem &item);
    void applyTo(MediaItem &item) const;

    // The suffix test of a GIF, on the lower-cased path.
    static bool isGifPath(const QString &path);
};
