#include "playback/PictureLoader.h"

#include "engine/FfmpegInterrupt.h"
#include "engine/InputFile.h"

#include <QMetaObject>

#include <thread>

struct PictureLoader::Load
{
    int mediaId = 0;
    QString path;
    ff::Interrupt interrupt;
    std::thread thread;
    bool forgotten = false; // cleared away: reported to nobody
};

PictureLoader::PictureLoader(QObject *parent)
    : QObject(parent)
{
}

PictureLoader::~PictureLoader()
{
    for (const auto &load : m_loads)
        load->interrupt.cancel();
    for (const auto &load : m_loads)
        load->thread.join();
}

void PictureLoader::request(int mediaId, const QString &path)
{
    for (const auto &load : m_loads)
        if (!load->forgotten && load->mediaId == mediaId && load->path == path)
            return;
    auto load = std::make_unique<Load>();
    load->mediaId = mediaId;
    load->path = path;
    Load *raw = load.get();
    m_loads.push_back(std::move(load));
    raw->thread = std::thread([this, raw] {
        QImage picture = ff::InputFile::readPicture(raw->path, raw->interrupt);
        std::shared_ptr<QImage> shared;
        if (!picture.isNull())
            shared = std::make_shared<QImage>(picture.convertToFormat(QImage::Format_RGBA8888));
        // The load is taken off the list only by this call, and the
        // destructor joins the thread before the loader goes, so `raw` is
        // alive when the call arrives (a call left queued then is dropped).
        QMetaObject::invokeMethod(this, [this, raw, shared] { finished(raw, shared); }, Qt::QueuedConnection);
    });
}

void PictureLoader::clear()
{
    for (const auto &load : m_loads) {
        load->forgotten = true;
        load->interrupt.cancel();
    }
}

void PictureLoader::finished(Load *load, std::shared_ptr<QImage> picture)
{
    for (auto it = m_loads.begin(); it != m_loads.end(); ++it) {
        if (it->get() != load)
            continue;
        const int mediaId = load->mediaId;
        const bool forgotten = load->forgotten;
        load->thread.join();
        m_loads.erase(it);
        if (!forgotten)
            emit loaded(mediaId, std::move(picture));
        return;
    }
}
