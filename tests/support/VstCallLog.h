#pragma once

// The call log of the VST3 test modules (tests/plugins): while an instance
// lives, the modules append one line "<object> <call>" per call to a file of
// its own temporary folder.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class VstCallLog
{
public:
    VstCallLog() { qputenv("KELVANE_TEST_VST_LOG", path().toUtf8()); }
    ~VstCallLog() { qunsetenv("KELVANE_TEST_VST_LOG"); }
    VstCallLog(const VstCallLog &) = delete;
    VstCallLog &operator=(const VstCallLog &) = delete;

    QString path() const { return dir.filePath(QStringLiteral("calls.log")); }
    // Every line logged so far.
    QStringList lines() const
    {
        QFile f(path());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Every line logged so far; the log starts empty again.
    QStringList take()
    {
        const QStringList logged = lines();
        QFile::remove(path());
        return logged;
    }

private:
    QTemporaryDir dir;
};
