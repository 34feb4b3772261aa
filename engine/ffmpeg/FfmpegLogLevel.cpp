/*
 * Sets FFmpeg's log threshold, which is global to the process.
 */
#include "engine/ffmpeg/FfmpegLogLevel.h"

extern "C" {
#include <libavutil/log.h>
}

void limitFfmpegLogToErrors()
{
    av_log_set_level(AV_LOG_ERROR);
}
