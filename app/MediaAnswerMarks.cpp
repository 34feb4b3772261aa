/*
 * Copies what MediaAnswers knows of each path onto the model's media, then arms a single-shot
 * timer for the earliest retry. Both sync and a change in the record go through apply, which ends
 * by planning the next look; when the timer fires, the looks that are due are asked for and the
 * rest planned again. The set of paths being looked at keeps a path from being asked for twice,
 * until onChanged takes it out or sync empties the set.
 */
#include "app/MediaAnswerMarks.h"

#include "engine/files/MediaAnswers.h"
#include "model/GeneratedMediaPath.h"
#include "model/TimelineModel.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace {

// Generated media are drawn, not read: they always answer.
bool readFromFile(const MediaItem &medium)
{
    return !medium.path.isEmpty() && !GeneratedMediaPath::isText(medium.path)
           && !GeneratedMediaPath::isColor(medium.path);
}

} // namespace

MediaAnswerMarks::MediaAnswerMarks(TimelineModel &model, LookAt lookAt, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_lookAt(std::move(lookAt))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &MediaAnswerMarks::lookWhenDue);
    // Queued, so a change noted on another thread is handled on this object's thread, after the
    // call that noted it.
    connect(&MediaAnswers::instance(), &MediaAnswers::changed, this, &MediaAnswerMarks::onChanged,
            Qt::QueuedConnection);
}

void MediaAnswerMarks::sync()
{
    m_looking.clear();
    apply();
}

void MediaAnswerMarks::onChanged(const QString &path)
{
    // The look (or any read) said something: a new look waits for the new time.
    m_looking.remove(path);
    apply();
}

void MediaAnswerMarks::apply()
{
    const MediaAnswers &answers = MediaAnswers::instance();
    QList<int> answeredAgain;
    bool changed = false;
    for (auto &[id, medium] : m_model.media) {
        // A still that a road found it cannot read says why, as its probe would.
        if (medium.isImage && readFromFile(medium)) {
            const QString why = answers.unreadable(medium.path);
            // An empty reason leaves the old one in place: this sets or replaces a reason but
            // never clears it.
            if (!why.isEmpty() && why != medium.unreadable) {
                medium.unreadable = why;
                changed = true;
            }
        }
        const bool silent = readFromFile(medium) && answers.isSilent(medium.path);
        if (silent == medium.notAnswering)
            continue;
        if (!silent)
            answeredAgain << id;
        medium.notAnswering = silent;
        changed = true;
    }
    planNextLook();
    if (changed)
        emit marksChanged(answeredAgain);
}

void MediaAnswerMarks::planNextLook()
{
    const MediaAnswers &answers = MediaAnswers::instance();
    std::optional<std::chrono::milliseconds> soonest;
    for (const auto &[id, medium] : m_model.media) {
        // A path already being looked at sets no time; the change its look brings plans anew.
        if (!medium.notAnswering || m_looking.contains(medium.path))
            continue;
        const std::chrono::milliseconds wait = answers.retryIn(medium.path);
        // With waits of 5000 and 2000 ms the timer gets 2000; lookWhenDue then plans the other.
        soonest = soonest ? std::min(*soonest, wait) : wait;
    }
    if (!soonest) {
        m_timer.stop();
        return;
    }
    m_timer.start(int(soonest->count()));
}

void MediaAnswerMarks::lookWhenDue()
{
    const MediaAnswers &answers = MediaAnswers::instance();
    for (const auto &[id, medium] : m_model.media) {
        if (!medium.notAnswering || m_looking.contains(medium.path) || !answers.mayTry(medium.path))
            continue;
        m_looking.insert(medium.path); // one look per file, for every record of it
        m_lookAt(id, medium.path);
    }
    planNextLook();
}
