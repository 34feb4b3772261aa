#include "playback/PictureLoader.h"

#include "engine/files/FfmpegInterrupt.h"
#include "engine/files/MediaAnswers.h"
#include "engine/pictures/StillPicture.h"

#include <QMetaObject>

#include <thread>

struct PictureLoader::Load
{
    QString path;
    QSet<int> askers; // media ids told when it ends
    // Set when the file failed before for another reason than silence: it
    // is read again only when it no longer matches this.
    bool lookFirst = false;
    ff::FileLook failedStamp;
    ff::Interrupt interrupt;
    std::thread thread;
    bool forgotten = false; // cleared away: reported to nobody
};

struct PictureLoader::Outcome
{
    std::shared_ptr<QImage> picture; // null: no picture
    bool unchanged = false;          // looked at, not read: it is as it was when it failed
    bool silent = false;             // the read did not answer
    ff::FileLook stamp;              // the file as the load began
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
    for (const auto &load : m_loads) {
        if (!load->forgotten && load->path == path) {
            load->askers.insert(mediaId);
            return;
        }
    }
    const auto failed = m_failures.find(path);
    const bool due = failed == m_failures.end() || failed->second.silent
                         ? MediaAnswers::instance().mayTry(path)
                         : std::chrono::steady_clock::now() >= failed->second.lookAgainAt;
    if (!due)
        return;
    start(path, failed == m_failures.end() ? nullptr : &failed->second);
    m_loads.back()->askers.insert(mediaId);
}

void PictureLoader::start(const QString &path, const Failure *failed)
{
    auto load = std::make_unique<Load>();
    load->path = path;
    load->lookFirst = failed && !failed->silent;
    if (failed)
        load->failedStamp = failed->stamp;
    Load *raw = load.get();
    m_loads.push_back(std::move(load));
    raw->thread = std::thread([this, raw] {
        Outcome outcome;
        // Looked at before the read: a change made while it reads is seen next time.
        outcome.stamp = ff::lookAt(raw->path, raw->interrupt);
        if (raw->lookFirst && !raw->interrupt.stalled() && outcome.stamp == raw->failedStamp) {
            outcome.unchanged = true;
        } else if (!raw->interrupt.stopped()) {
            // A file whose look did not answer is not read: the read would not either.
            QImage picture;
            if (!raw->interrupt.stalled())
                picture = StillPicture::read(raw->path, raw->interrupt).upright();
            if (!picture.isNull())
                outcome.picture = std::make_shared<QImage>(picture.convertToFormat(QImage::Format_RGBA8888));
            outcome.silent = picture.isNull() && raw->interrupt.stalled();
            if (outcome.silent)
                MediaAnswers::instance().noteSilent(raw->path);
            else if (!raw->interrupt.stopped())
                MediaAnswers::instance().noteAnswered(raw->path);
        }
        // The load is taken off the list only by this call, and the
        // destructor joins the thread before the loader goes, so `raw` is
        // alive when the call arrives (a call left queued then is dropped).
        QMetaObject::invokeMethod(this, [this, raw, outcome] { finished(raw, outcome); }, Qt::QueuedConnection);
    });
}

void PictureLoader::clear()
{
    for (const auto &load : m_loads) {
        load->forgotten = true;
        load->interrupt.cancel();
    }
    m_failures.clear();
}

void PictureLoader::finished(Load *load, const Outcome &outcome)
{
    for (auto it = m_loads.begin(); it != m_loads.end(); ++it) {
        if (it->get() != load)
            continue;
        const QString path = load->path;
        const QSet<int> askers = load->askers;
        const bool forgotten = load->forgotten;
        load->thread.join();
        m_loads.erase(it);
        if (forgotten)
            return;
        const auto next = std::chrono::steady_clock::now() + lookAgainAfter;
        if (outcome.unchanged) {
            m_failures[path].lookAgainAt = next; // still the file that failed: nobody is told again
            return;
        }
        if (outcome.picture)
            m_failures.erase(path);
        else
            m_failures[path] = Failure{outcome.silent, outcome.stamp, next};
        for (int mediaId : askers)
            emit loaded(mediaId, outcome.picture);
        return;
    }
}
