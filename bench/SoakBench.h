#pragma once

// A playback soak in the real main window: one track of 6 s 1080p30 H.264
// clips cut between three media, ten clips a minute, played from start to
// end while the resident memory is printed every 30 s, then the figures that
// matter for long sessions: the value at one minute, the highest one after
// it, and the process's peak. Run only when asked for ("soak [minutes]").

int runSoakBench(int minutes);
