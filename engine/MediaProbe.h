#pragma once

// What an import learns about a file before it becomes a media record:
// still pictures by loading them, everything else through FFmpeg with the
// same probe options as the decoders. Reads the file only; registers nothing.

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
    bool isImage = false; // a still picture (".png", ".jpg", ".jpeg")
    bool hasVideo = false;
    bool hasAudio = false;
    int width = 0;  // the picture as shown: turned upright, its pixels' shape applied
    int height = 0;
    double fps = 30.0;
    double duration = 0.0; // seconds
    // Where what the file holds ends, when that is well before `duration`
    // (a file cut short: its container tells the whole length); else -1.
    double endsAt = -1.0;
    // False when the file did not answer within `answerLimit` (a stalled
    // share, a pipe nothing writes to), or the probe was cancelled.
    bool answered = true;

    // How long one read of an imported file may wait for it to answer.
    static constexpr std::chrono::milliseconds answerLimit{5000};

    // Still pictures are always usable (5 s, size 0 x 0 when they do not
    // load); a GIF without a container duration lasts 5 s; any other file
    // must open and last longer than 0 s.
    // `cancel`, when given, ends the probe early (it is then not usable);
    // `limit` replaces `answerLimit`.
    static MediaProbe probe(const QString &path, const ff::Interrupt *cancel = nullptr,
                            std::chrono::milliseconds limit = answerLimit);
    // The probes of several files, in order, made side by side on threads of
    // their own; returns when all are done. Safe to call from any thread.
    static std::vector<MediaProbe> probeAll(const QStringList &paths, const ff::Interrupt *cancel = nullptr,
                                            std::chrono::milliseconds limit = answerLimit);

    // The probe values a media record carries, and writing them into one:
    // the kinds of streams, the picture size and rate, and the still flag.
    static MediaProbe of(const MediaItem &item);
    void applyTo(MediaItem &item) const;

    // The suffix tests of the import, on the lower-cased path.
    static bool isStillPicturePath(const QString &path);
    static bool isGifPath(const QString &path);
};
