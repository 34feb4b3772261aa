#pragma once

// Where the project's safety copy lives: "autosave.kvproj" in the per-user
// data folder. The program never reads a copy back by itself.

class QString;

namespace AutosaveFiles {

// The per-user data folder; empty when the platform names none.
QString folder();
// The safety copy's path in it; empty when there is no folder.
QString path();

} // namespace AutosaveFiles
