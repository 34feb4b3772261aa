#pragma once

// What the window has asked of the thumbnail worker for its timeline clips: a
// clip with a request pending is not asked again, and a clip whose picture
// failed is not asked again for the same medium and path. A change of the
// medium (`forgetMedium`) or of the project (`clear`) lifts both. Decides
// only; makes no request itself.

#include <QString>

#include <map>

struct ClipThumbnailSource
{
    int mediaId = -1;
    QString path;
    double time = 0.0; // source seconds
};

class ClipThumbnailRequests
{
public:
    // A request for the clip showing `now` is worth making.
    bool shouldAsk(int clipId, const ClipThumbnailSource &now) const;
    void asked(int clipId, const ClipThumbnailSource &source);
    // The clip's picture came. False when it was asked for another source
    // than `now`: the clip was trimmed or its medium changed meanwhile.
    bool answered(int clipId, const ClipThumbnailSource &now);
    // The worker made no picture for the clip.
    void failed(int clipId);
    // The medium's file, proxy or properties changed: its clips may be asked again.
    void forgetMedium(int mediaId);
    void clear();

private:
    std::map<int, ClipThumbnailSource> pending; // clip id -> what was asked
    std::map<int, ClipThumbnailSource> failures; // clip id -> what gave no picture
};
