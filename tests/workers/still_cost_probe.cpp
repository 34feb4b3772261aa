// Takes one picture file through one road in a process of its own, after
// the same road has taken a small picture (so that what is loaded once, the
// readers and the threads, is not counted), and prints what came of it, how
// long it took and how far the process's resident memory rose above where
// it stood before:
//   still_cost_probe ROAD FILE WARM_UP_FILE
// ROAD is one of probe (the import's), preview (the preview's decoder),
// thumbnail, export (the export's frame source, at 1920 x 1080). Prints
//   outcome=picture|none|refused size=WxH ms=N grown=BYTES failure=TEXT

#include "engine/decoding/ClipFrameSource.h"
#include "engine/decoding/MediaProbe.h"
#include "engine/decoding/VideoDecoder.h"
#include "tests/workers/PeakMemory.h"
#include "workers/ThumbnailGenerator.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome
{
    QByteArray kind = "none";
    QSize size;
    QString failure;
};

bool isGif(const QString &path)
{
    return MediaProbe::isGifPath(path);
}

Outcome probe(const QString &path)
{
    const MediaProbe probed = MediaProbe::probe(path);
    Outcome outcome;
    if (probed.usable)
        outcome.kind = "picture";
    else if (!probed.failure.isEmpty())
        outcome.kind = "refused";
    outcome.size = QSize(probed.width, probed.height);
    outcome.failure = probed.failure;
    return outcome;
}

Outcome preview(const QString &path)
{
    Outcome outcome;
    VideoDecoder decoder;
    if (!decoder.open(path, !isGif(path), isGif(path), 5.0))
        return outcome;
    decoder.seek(0.0, true, 1.0);
    // Waits until the decoder gives up or answers, within the test's own
    // limit on the whole run: a large picture on a busy machine takes a while.
    QElapsedTimer waited;
    waited.start();
    VideoFramePtr frame;
    while (!decoder.getFrame(frame) && waited.elapsed() < 150000) {
        if (!decoder.isBusy() && !decoder.getFrame(frame))
            break;
        QThread::msleep(2);
    }
    if (frame) {
        outcome.kind = "picture";
        outcome.size = QSize(frame->width, frame->height);
    }
    return outcome;
}

Outcome thumbnail(const QString &path)
{
    Outcome outcome;
    const QImage tile = ThumbnailGenerator::generateThumbnail(path, 0.0);
    if (!tile.isNull()) {
        outcome.kind = "picture";
        outcome.size = tile.size();
    }
    return outcome;
}

Outcome exported(const QString &path)
{
    Outcome outcome;
    ClipFrameSource source;
    QByteArray picture;
    int stride = 0;
    if (source.open(path, !isGif(path), isGif(path), 5.0) && source.getFrame(0.0, picture, 1920, 1080, stride)) {
        outcome.kind = "picture";
        outcome.size = QSize(1920, 1080);
    }
    return outcome;
}

Outcome take(const QByteArray &road, const QString &path)
{
    if (road == "probe")
        return probe(path);
    if (road == "preview")
        return preview(path);
    if (road == "thumbnail")
        return thumbnail(path);
    return exported(path);
}

// The process's resident bytes now.
long long residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long long kilobytes = -1;
            fields >> kilobytes;
            return kilobytes < 0 ? -1 : kilobytes * 1024;
        }
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const QByteArray road = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    take(road, QString::fromLocal8Bit(argv[3]));
    if (!PeakMemory::reset())
        return 3;
    const long long before = residentBytes();
    QElapsedTimer took;
    took.start();
    const Outcome outcome = take(road, path);
    const qint64 ms = took.elapsed();
    // The kernel keeps its resident counts per thread and sums them now and
    // then, so the peak may read a little below what was resident before
    // when nothing grew: that is no growth. -1: a count could not be read.
    const long long peak = PeakMemory::peakBytes();
    const long long grown = before < 0 || peak < 0 ? -1 : std::max(0LL, peak - before);
    std::printf("outcome=%s size=%dx%d ms=%lld grown=%lld failure=%s\n", outcome.kind.constData(),
                outcome.size.width(), outcome.size.height(), static_cast<long long>(ms), grown,
                outcome.failure.toUtf8().constData());
    return 0;
}
