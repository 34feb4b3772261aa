#pragma once

// Texts shown on buttons, group titles and buddied labels, which take "&" as
// a shortcut marker; and boxes whose item texts change while they are shown.

#include <QString>

class QComboBox;

// `text` as it should read: every "&" doubled, so that it shows as one.
QString asWritten(const QString &text);

// Keeps `box` at least as wide as its longest item text as it reads now; call
// it after the texts change. A QComboBox measures its minimum width once and
// keeps that, so re-labelled with longer texts it would be squeezed below
// them, as it never is when it starts with them.
void fitToItems(QComboBox *box);
