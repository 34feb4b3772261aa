#pragma once

// Painted clip bodies (background colour, border, thumbnail) kept per clip id,
// so that a repaint blits one pixmap per visible clip. An entry is reused only
// while everything it was painted from is unchanged, the thumbnail picture
// itself included; entries of clips that left the model are dropped. It paints
// nothing itself: the caller paints a missing entry and stores it.

#include <QPixmap>
#include <QtGlobal>

#include <map>
#include <unordered_set>

struct ClipBodyKey
{
    double duration = 0.0;
    int zoomLevel = 0;
    bool selected = false;
    bool thumbnailLoaded = false;
    bool missing = false;
    double speed = 1.0;
    int width = 0;
    int trackType = 0;
    qint64 thumbnailKey = 0; // QImage::cacheKey of the thumbnail

    // Durations and speeds within 0.001 count as equal.
    bool matches(const ClipBodyKey &other) const;
};

class ClipBodyCache
{
public:
    // The pixmap stored for the clip when its key matches, else null.
    const QPixmap *find(int clipId, const ClipBodyKey &key) const;
    void store(int clipId, const ClipBodyKey &key, const QPixmap &pixmap);
    // Drops the entries of every clip id not in `liveIds`.
    void retain(const std::unordered_set<int> &liveIds);
    void clear() { entries.clear(); }
    int size() const { return int(entries.size()); }

private:
    struct Entry
    {
        ClipBodyKey key;
        QPixmap pixmap;
    };
    std::map<int, Entry> entries;
};
