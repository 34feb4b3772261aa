#pragma once

// Loads the still pictures that effects take as an image parameter, each on a
// thread of its own, so that a medium that does not answer never holds the
// caller: the caller asks, goes on, and gets `loaded` once the picture is
// there. Keeps no pictures itself (the caller caches what it gets) and loads
// a medium once at a time; a failed load is tried again on the next request.

#include <QImage>
#include <QObject>
#include <QString>

#include <list>
#include <memory>

class PictureLoader : public QObject
{
    Q_OBJECT

public:
    explicit PictureLoader(QObject *parent = nullptr);
    // Ends every load under way and waits for their threads.
    ~PictureLoader() override;

    // Starts loading the picture of `path` for `mediaId` unless it is loading
    // already. Returns at once.
    void request(int mediaId, const QString &path);
    // Forgets every load: those under way are ended and never reported.
    // Their threads are joined once they have ended.
    void clear();

signals:
    // A requested picture, converted to RGBA 8888 (null when it did not load).
    void loaded(int mediaId, std::shared_ptr<QImage> picture);

private:
    struct Load;
    void finished(Load *load, std::shared_ptr<QImage> picture);

    std::list<std::unique_ptr<Load>> m_loads;
};
