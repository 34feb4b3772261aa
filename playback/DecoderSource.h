#pragma once

#include <QString>

// The file a decoder reads. A decoder serves a clip only while the clip
// needs exactly what the decoder opened.
struct DecoderSource
{
    int mediaId = -1;
    QString path;       // media file, generated media path or optical-flow render
    QString proxyPath;  // read in place of `path` when set
    bool isImage = false;
    bool isGif = false;
    double duration = 0.0;
    bool opticalFlow = false;

    bool operator==(const DecoderSource &) const = default;
};
