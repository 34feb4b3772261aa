#pragma once

// The application's look: the Fusion style (with the dock buttons' own
// pictures), a dark palette, one application-wide style sheet (disabled
// buttons drawn grey) and the ring that shows the keyboard focus
// (FocusRing), installed once before the first window.
// There is one theme, "Dark"; there is no light theme and no undoing.

class QApplication;
class QDockWidget;
class QFont;
class QString;

// Installs the theme named `themeName`; any name but "Dark" (exactly) changes nothing.
void applyTheme(QApplication &application, const QString &themeName);

// The font a heading shown in `font` is drawn in: `font` itself, or, where
// `font` upper-cases and no font at hand has the capitals of `text`, `font`
// without the upper-casing.
QFont headingFont(const QFont &font, const QString &text);

// The least width at which `dock` shows its whole title beside its buttons
// under the theme (polishing the dock first).
int dockWidthForTitle(QDockWidget &dock);
