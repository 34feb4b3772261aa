#pragma once

// The main window tests' settings store of their own.

#include "app/shell/KelvaneSettings.h"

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

} // namespace WindowTestSupport
