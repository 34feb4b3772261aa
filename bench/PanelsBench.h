#pragma once

class BenchRunner;

// The colour scopes on a 1920x1080 frame beside a bare loop over the same
// pixels, and effect previews rendered per second.
void addPanelsBench(BenchRunner &runner);
