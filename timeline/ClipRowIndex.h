#pragma once

// The clips of each timeline row ordered by start, for the painter and the
// hit tests: which clips touch a time range, which neighbours overlap, which
// clip ends or starts at a cut. Built from the model's clip list and valid
// until that list changes; holds list positions, never clip copies. It does
// not decide any order of precedence: callers sort the positions it returns.

#include <map>
#include <unordered_set>
#include <utility>
#include <vector>

class TimelineModel;
struct Clip;

class ClipRowIndex
{
public:
    // Where two neighbours of one row overlap, from the later one's start.
    struct Overlap
    {
        int type = 0;
        int index = 0;
        double from = 0.0;
        double to = 0.0;
    };

    void rebuild(const TimelineModel &model);
    void clear();
    bool isBuilt() const { return built; }
    // The clip count it was built for.
    int clipCount() const { return builtCount; }

    // Positions of the clips on a row (type 0 video, else audio) whose span
    // [start, end] meets [from, to], in no particular order.
    void clipsTouching(int type, int index, double from, double to, std::vector<int> &out) const;
    // The same over every row, sorted by list position.
    void clipsTouchingAnyRow(double from, double to, std::vector<int> &out) const;
    // The longest transition on a row, in seconds (0 without any).
    double longestTransition(int type, int index) const;
    double longestTransitionAnyRow() const { return longestAnyRow; }

    // True when a clip other than `clip` (by id) on its row ends within
    // 0.001 s of `time`, or starts within 0.001 s of it.
    bool hasClipEndingAt(const TimelineModel &model, const Clip &clip, double time) const;
    bool hasClipStartingAt(const TimelineModel &model, const Clip &clip, double time) const;

    // Overlaps of neighbours by start on the same row; video clips on hidden
    // tracks take no part. Ids of the later and the earlier clip of each pair.
    const std::vector<Overlap> &overlaps() const { return overlapList; }
    const std::unordered_set<int> &headOverlapIds() const { return headIds; }
    const std::unordered_set<int> &tailOverlapIds() const { return tailIds; }

private:
    struct Row
    {
        std::vector<int> byStart;   // list positions, ascending start, ties in list order
        std::vector<double> starts; // the same order
        std::vector<double> endsSoFar; // the latest end among byStart[0..i]
        double longestTransition = 0.0;
    };
    const Row *row(int type, int index) const;
    void touching(const Row &r, double from, double to, std::vector<int> &out) const;

    std::map<std::pair<int, int>, Row> rows;
    std::vector<double> ends; // per list position, for the filters
    std::vector<Overlap> overlapList;
    std::unordered_set<int> headIds;
    std::unordered_set<int> tailIds;
    double longestAnyRow = 0.0;
    bool built = false;
    int builtCount = 0;
};

// The row key of a clip: its track type folded to 0 (video) or 1 (audio).
int rowType(const Clip &clip);
