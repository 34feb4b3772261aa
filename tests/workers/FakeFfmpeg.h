#pragma once

// A stand-in `ffmpeg` program for as long as the object lives: a shell script
// in its own folder, put first on the search path. It notes its process id,
// writes a few bytes to its last argument (the output file), then either runs
// on for half a minute, with or without heeding SIGTERM, or fails at once.
// The previous search path comes back with the object.

#include <QString>
#include <QTemporaryDir>

class FakeFfmpeg
{
public:
    enum class Behaviour { Hangs, HangsIgnoringTerminate, Fails };

    explicit FakeFfmpeg(Behaviour behaviour);
    ~FakeFfmpeg();
    FakeFfmpeg(const FakeFfmpeg &) = delete;
    FakeFfmpeg &operator=(const FakeFfmpeg &) = delete;

    bool isValid() const { return valid; }
    QString program() const;
    // The process id the fake noted when it started; 0 before that.
    qint64 processId() const;
    // The noted process still exists.
    bool isRunning() const;

private:
    QTemporaryDir folder;
    QByteArray previousPath;
    bool valid = false;
};
