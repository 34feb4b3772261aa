#pragma once

// Style sheet rules that draw a disabled button as disabled: a dark grey face
// with dimmed text, whatever colour the button has while enabled. Qt prefers
// a widget's own sheet to the application's whatever the selectors, so a
// button coloured by a sheet of its own carries these rules in that sheet
// too. Sheet texts only; nothing here styles a widget.

#include <QString>

// The rules for disabled push and tool buttons.
QString disabledButtonRules();

// `rules`, written with selectors, followed by disabledButtonRules().
QString withDisabledLook(const QString &rules);

// A push button's sheet of bare `declarations` ("background-color: ...;"),
// as the rules of its enabled look followed by disabledButtonRules().
QString pushButtonSheet(const QString &declarations);
