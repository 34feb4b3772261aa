#include "app/BackgroundJobs.h"

BackgroundJobs::~BackgroundJobs() = default;

void BackgroundJobs::requestClipThumbnail(int, int, const QString &, double) {}
void BackgroundJobs::requestBinThumbnail(int, int, const QString &, double) {}
void BackgroundJobs::requestWaveform(int, int, const QString &) {}
void BackgroundJobs::requestAnalysis(int, int, const QString &) {}
void BackgroundJobs::requestProxy(int, int, const QString &) {}
void BackgroundJobs::requestInterpolation(int, int, const QString &, double, double, double) {}
void BackgroundJobs::clearQueues() {}
