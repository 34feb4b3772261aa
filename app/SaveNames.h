#pragma once

// The names that save choosers' answers are written under: a file of a known
// kind (a project, SubRip texts, an export) gets its kind's extension when the
// name typed does not end in it.

#include <QString>

namespace SaveNames {

// `path` with `extension` (".srt") added when its name does not end in it as
// written, in small letters as the open choosers' filters list it
// ("notes.SRT" becomes "notes.SRT.srt"); an empty path stays empty.
QString withExtension(const QString &path, const QString &extension);

} // namespace SaveNames
