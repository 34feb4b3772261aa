#pragma once

// The main window tests' settings store and per-user data folder of their own.

#include "app/shell/KelvaneSettings.h"

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>

namespace WindowTestSupport {

// Points the user settings of this process at a fresh folder, so that tests
// running side by side never share a store. Construct before any QSettings.
class IsolatedSettings
{
public:
    IsolatedSettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    }
    // Empties the store between test functions.
    static void clear()
    {
        KelvaneSettings().clear();
    }

private:
    QTemporaryDir dir;
};

// Points this process's per-user data folder (XDG_DATA_HOME), where the
// safety copy goes, at a fresh folder while it lives; the old value comes
// back afterwards.
class IsolatedDataHome
{
public:
    IsolatedDataHome()
        : had(qEnvironmentVariableIsSet("XDG_DATA_HOME")), old(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    }
    ~IsolatedDataHome()
    {
        if (had)
            qputenv("XDG_DATA_HOME", old);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    IsolatedDataHome(const IsolatedDataHome &) = delete;
    IsolatedDataHome &operator=(const IsolatedDataHome &) = delete;

    QString path() const { return dir.path(); }

private:
    QTemporaryDir dir;
    bool had;
    QByteArray old;
};

} // namespace WindowTestSupport
