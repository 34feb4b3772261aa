#pragma once

// The queued job of the waveform, analysis and proxy workers: one media file.

#include <QString>

struct MediaRequest
{
    int mediaId = -1;
    QString path;
    int generation = 0; // project generation, handed back with the result
};
