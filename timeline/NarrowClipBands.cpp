/*
 * Keeps one byte per pixel column for each row and turns equal neighbours into runs. A paint pass
 * resets the span, adds its clips, then asks for the runs; the stored rank 0 means that nothing
 * covers the column.
 */
#include "timeline/NarrowClipBands.h"

#include <algorithm>

void NarrowClipBands::reset(int newLeft, int newRight)
{
    newRight = std::max(newRight, newLeft);
    // Columns are stored relative to `left`, so a scrolled span of equal width can reuse them.
    if (newRight - newLeft != right - left)
        rows.clear();
    else if (marked)
        for (auto &[row, columns] : rows)
            std::fill(columns.begin(), columns.end(), 0);
    left = newLeft;
    right = newRight;
    marked = false;
}

void NarrowClipBands::add(int type, int index, int x0, int x1, int rank)
{
    if (rank < 1 || rank > 255)
        return;
    if (x1 < x0)
        std::swap(x0, x1);
    x0 = std::max(x0, left);
    x1 = std::min(x1, right - 1);
    if (x0 > x1)
        return;
    std::vector<unsigned char> &columns = rows[{type, index}];
    if (columns.empty())
        columns.assign(size_t(right - left), 0);
    marked = true;
    const auto value = static_cast<unsigned char>(rank);
    for (int x = x0; x <= x1; ++x) {
        unsigned char &column = columns[size_t(x - left)];
        column = std::max(column, value);
    }
}

void NarrowClipBands::runs(std::vector<Run> &out) const
{
    out.clear();
    if (!marked)
        return;
    for (const auto &[row, columns] : rows) {
        const int n = int(columns.size());
        // With `left` 100, columns 0 0 3 3 1 give a run at 102, width 2, rank 3, and one at 104,
        // width 1, rank 1.
        for (int x = 0; x < n;) {
            const int rank = columns[size_t(x)];
            int end = x + 1;
            while (end < n && columns[size_t(end)] == rank)
                ++end;
            if (rank != 0)
                out.push_back({row.first, row.second, left + x, end - x, rank});
            x = end;
        }
    }
}
