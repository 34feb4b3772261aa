#pragma once

// A playback soak in the real main window: one track of 6 s 1080p30 H.264
// clips cut between three media, ten clips a minute, played from start to
// end while the resident memory is printed every 30 s, then the figures that
// matter for long sessions: the value at one minute, the highest one after
// it, and the process's peak. Run only when asked for ("soak [minutes]").

int runSoakBench(int minutes);

// A working day's exports in the real main window: three 1080p30 H.264 media
// with sound imported, a 30-clip timeline cut between them, one edit, then
// `count` exports through File > Export Video (its dialogs answered through
// the dialog seam), with the resident memory, the allocator's heap and the
// open files (those of each medium) printed after each, and the most handles
// of one medium open while it ran. Run only when asked for ("soak exports
// [count]").
int runExportSoakBench(int count);
