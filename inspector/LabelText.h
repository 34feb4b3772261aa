#pragma once

// Texts shown on buttons, group titles and buddied labels, which take "&" as
// a shortcut marker.

#include <QString>

// `text` as it should read: every "&" doubled, so that it shows as one.
QString asWritten(const QString &text);
