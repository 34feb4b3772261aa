#pragma once

// The application's look: the Fusion style (with the dock buttons' own
// pictures), a dark palette and one application-wide style sheet, installed
// once before the first window.
// There is one theme, "Dark"; there is no light theme and no undoing.

class QApplication;
class QString;

// Installs the theme named `themeName`; any name but "Dark" (exactly) changes nothing.
void applyTheme(QApplication &application, const QString &themeName);
