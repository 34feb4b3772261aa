#pragma once

// The clips a row shows narrower than the painter draws one by one (a pixel
// or less at the scale in view), gathered per row into runs of pixel columns:
// a thousand such clips side by side paint as a few rectangles, and none of
// them vanishes. Each column keeps the highest rank any clip gave it, so a
// selected clip among plain ones still shows. It holds no clips and no
// colours: the caller names the row, the columns and a rank, and paints the
// runs it gets back.

#include <map>
#include <utility>
#include <vector>

class NarrowClipBands
{
public:
    struct Run
    {
        int type = 0;  // the row: 0 video, 1 audio
        int index = 0;
        int x = 0;     // first column
        int width = 0; // at least 1
        int rank = 0;  // 1 and above
    };

    // Empties every row; columns from `left` up to (not including) `right`
    // are kept, others are cut off. The rows' storage is kept for the next
    // paint while the span stays the same.
    void reset(int left, int right);
    // Columns x0..x1 (both included, in either order) of a row take `rank`
    // where they have a lower one. Ranks run from 1 to 255; others are ignored.
    void add(int type, int index, int x0, int x1, int rank);
    bool isEmpty() const { return !marked; }
    // The runs of equal rank into `out` (emptied first), row by row (video
    // before audio, by index), left to right.
    void runs(std::vector<Run> &out) const;

private:
    int left = 0;
    int right = 0;
    bool marked = false;
    std::map<std::pair<int, int>, std::vector<unsigned char>> rows;
};
