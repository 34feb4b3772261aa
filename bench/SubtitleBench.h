#pragma once

// Automatic subtitles: SubtitleGenerator's extraction and transcription of a
// generated 30 s speech-like file with a tiny model, beside whisper.cpp's own
// whisper_full on the same 16 kHz samples with the same parameters. The
// difference is the cost of our extraction and resampling.

class BenchRunner;

void addSubtitleBench(BenchRunner &runner);
