#pragma once

// Writes a tiny speech model in the whisper.cpp file format with random
// weights: the English-only vocabulary size (51864 tokens, a plain " " token
// among them), audio and text context 16, state 16, one layer of each, f16
// matrices, about 2 MB. It loads and runs the recogniser's whole road in a
// fraction of a second. Whatever it hears, it says one word, " trs", for the
// whole of each 30 s window (or of the audio, when shorter) and stops.

#include <QString>

namespace TinyWhisperModel {

// False when the file cannot be written.
bool write(const QString &path, unsigned seed = 1);

} // namespace TinyWhisperModel
