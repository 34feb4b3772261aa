#pragma once

// The window's marks of media that do not answer: carries the process's
// record of media answers (MediaAnswers) onto the project's media records
// (MediaItem::notAnswering), whoever noted the silence, and the stills whose
// pictures a read found it cannot read, with why (MediaItem::unreadable),
// whichever road read them; and asks for a light
// look at each silent medium of the project (a probe, off the GUI thread)
// once its time to be tried again has come, so that a medium that comes back
// (a share that answers again, a drive plugged back in) loses its mark even
// while nothing reads it. The look's answer reaches the record, whose change
// comes back here. GUI thread only; reads no file and shows nothing itself.

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class TimelineModel;

class MediaAnswerMarks : public QObject
{
    Q_OBJECT

public:
    // Asks for a look at a medium's file; its reads note what they find.
    using LookAt = std::function<void(int mediaId, const QString &path)>;

    MediaAnswerMarks(TimelineModel &model, LookAt lookAt, QObject *parent = nullptr);

    // Marks every record as the record of media answers says, and plans the
    // next look. For a new media list (a project opened, media added): looks
    // asked for before may have been dropped with the old project's work, so
    // each silent medium is looked at again when its time comes.
    void sync();

    // Media of the project that a look was asked for and that have not
    // answered nor been found silent again since.
    int looksPending() const { return int(m_looking.size()); }

signals:
    // Marks changed; `answeredAgain` lists the records whose medium answered
    // after it was marked (their failed work may be asked for again).
    void marksChanged(const QList<int> &answeredAgain);

private:
    void onChanged(const QString &path);
    void apply();
    void planNextLook();
    void lookWhenDue();

    TimelineModel &m_model;
    LookAt m_lookAt;
    QTimer m_timer;
    QSet<QString> m_looking; // paths whose look was asked and has not said yet
};
