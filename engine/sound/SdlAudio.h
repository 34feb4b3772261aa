#pragma once

// The one way this program starts SDL's audio subsystem. SDL is told first
// to install no handlers for SIGINT and SIGTERM, which would turn them into
// SDL events that nothing here reads: they keep their default action of
// ending the program.

// Takes a reference on SDL's audio subsystem (SDL_QuitSubSystem gives it
// back); false when SDL found no audio driver.
bool startSdlAudio();
