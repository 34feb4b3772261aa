#pragma once

// FFmpeg's own console output: the program keeps errors only, so encoders
// and demuxers do not print information lines for every file they touch.

void limitFfmpegLogToErrors();
