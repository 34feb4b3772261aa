/*
 * Gives each virtual request an empty body that returns at once, so a caller holding a plain base
 * object never gets a result for what it asks; a subclass overrides the requests it handles.
 */
#include "app/BackgroundJobs.h"

BackgroundJobs::~BackgroundJobs() = default;

void BackgroundJobs::requestClipThumbnail(int, const QString &, double, int) {}
void BackgroundJobs::requestBinThumbnail(int, const QString &, double, int) {}
void BackgroundJobs::requestWaveform(int, const QString &, int) {}
void BackgroundJobs::requestAnalysis(int, const QString &, int) {}
void BackgroundJobs::requestProxy(int, const QString &, int) {}
void BackgroundJobs::requestProbe(int, const QString &, int) {}
void BackgroundJobs::requestInterpolation(int, const QString &, double, double, double, int) {}
void BackgroundJobs::setInView(const ItemsInView &) {}
void BackgroundJobs::clearQueues() {}
