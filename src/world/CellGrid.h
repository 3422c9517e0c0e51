// Square cells over a spread of points, so that the points near one point are
// found among a few cells instead of among all. Points move between cells in
// constant time, so a list of discs that move a little between questions is
// kept without building it again.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kickmere {

// In field units: far more than the arithmetic of a field's coordinates loses.
constexpr double ROUNDING_MARGIN = 1.0;

struct CellGrid {
    double left = 0, top = 0, cell = 1;
    int32_t columns = 1, rows = 1;
    std::vector<int32_t> head;                // per cell: its first point, or -1
    std::vector<int32_t> next, previous, cellOf; // per point; cellOf -1: not placed

    // Places count points, (xOf(i), yOf(i)), in cells at least leastCell wide
    // over their spread; points that are no finite number are left out.
    template <typename XOf, typename YOf>
    void build(int32_t count, XOf xOf, YOf yOf, double leastCell) {
        double low[2] = {HUGE_VAL, HUGE_VAL}, high[2] = {-HUGE_VAL, -HUGE_VAL};
        for (int32_t i = 0; i < count; ++i) {
            const double x = xOf(i), y = yOf(i);
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            low[0] = std::min(low[0], x), high[0] = std::max(high[0], x);
            low[1] = std::min(low[1], y), high[1] = std::max(high[1], y);
        }
        if (low[0] > high[0]) low[0] = high[0] = low[1] = high[1] = 0;
        spanCells(low, high, leastCell, count);
        head.assign(static_cast<std::size_t>(columns) * rows, -1);
        next.assign(count, -1);
        previous.assign(count, -1);
        cellOf.assign(count, -1);
        for (int32_t i = 0; i < count; ++i) insert(i, cellAt(xOf(i), yOf(i)));
    }

    // The cell of a point, or -1 for a point that is no finite number. A point
    // beyond the spread counts in the nearest edge cell, which keeps points
    // within a cell's width of each other in neighbouring cells.
    int32_t cellAt(double x, double y) const {
        if (!std::isfinite(x) || !std::isfinite(y)) return -1;
        return rowAt(y) * columns + columnAt(x);
    }

    // The point moved to (x, y).
    void move(int32_t i, double x, double y) {
        const int32_t to = cellAt(x, y);
        if (to == cellOf[i]) return;
        remove(i);
        insert(i, to);
    }

    // Calls visit(i) for every point closer than reach along both axes to
    // the box from (x0, y0) to (x1, y1), and some farther: the points of the
    // cells that the box, widened by reach and a margin for rounding, covers.
    // A cell's place grows with a point's, so those cells hold every such point.
    template <typename Visit>
    void visitWithin(double x0, double y0, double x1, double y1, double reach, Visit visit) const {
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
        const double wide = reach + ROUNDING_MARGIN;
        const int32_t c0 = columnAt(std::min(x0, x1) - wide), c1 = columnAt(std::max(x0, x1) + wide);
        const int32_t r0 = rowAt(std::min(y0, y1) - wide), r1 = rowAt(std::max(y0, y1) + wide);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c)
                for (int32_t i = head[r * columns + c]; i != -1; i = next[i]) visit(i);
    }

    template <typename Visit>
    void visitWithin(double x, double y, double reach, Visit visit) const {
        visitWithin(x, y, x, y, reach, visit);
    }

    // Calls visit(i) for every point in the three by three cells around the
    // cell of (x, y): every point closer to it than a cell's width, less the
    // margin, along both axes, and some farther. The same for every point of
    // one cell.
    template <typename Visit>
    void visitAround(double x, double y, Visit visit) const {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        const int32_t column = columnAt(x), row = rowAt(y);
        for (int32_t r = std::max(row - 1, 0); r <= std::min(row + 1, rows - 1); ++r)
            for (int32_t c = std::max(column - 1, 0); c <= std::min(column + 1, columns - 1); ++c)
                for (int32_t i = head[r * columns + c]; i != -1; i = next[i]) visit(i);
    }

    // Calls visit(i) for the points cell ring by cell ring around the cell of
    // (x, y), while goOn(d) holds for the ring's d: every point of that ring
    // and beyond is at least d from (x, y) along an axis (a point beyond the
    // spread counts in an edge cell, which only moves it away from the rings
    // inside).
    template <typename GoOn, typename Visit>
    void visitByRings(double x, double y, GoOn goOn, Visit visit) const {
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        const int32_t column = columnAt(x), row = rowAt(y);
        const int32_t last = std::max({column, columns - 1 - column, row, rows - 1 - row});
        for (int32_t ring = 0; ring <= last; ++ring) {
            if (ring > 1 && !goOn((ring - 1) * cell - ROUNDING_MARGIN)) return;
            for (int32_t r = std::max(row - ring, 0); r <= std::min(row + ring, rows - 1); ++r) {
                const bool edgeRow = r == row - ring || r == row + ring;
                // Inside rows hold only the ring's two end cells.
                const int32_t step = edgeRow ? 1 : 2 * ring;
                for (int32_t c = column - ring; c <= column + ring; c += std::max(step, 1)) {
                    if (c < 0 || c >= columns) continue;
                    for (int32_t i = head[r * columns + c]; i != -1; i = next[i]) visit(i);
                }
            }
        }
    }

private:
    // A bounded number of cells, a few per point: a wide spread takes wider cells.
    void spanCells(const double* low, const double* high, double leastCell, int32_t count) {
        left = low[0];
        top = low[1];
        cell = leastCell;
        const double most = 4.0 * count + 1024;
        while ((std::floor((high[0] - low[0]) / cell) + 1) * (std::floor((high[1] - low[1]) / cell) + 1) > most)
            cell *= 2;
        columns = static_cast<int32_t>(std::floor((high[0] - low[0]) / cell)) + 1;
        rows = static_cast<int32_t>(std::floor((high[1] - low[1]) / cell)) + 1;
    }

    static int32_t clampedIndex(double v, int32_t count) {
        return static_cast<int32_t>(std::clamp(std::floor(v), 0.0, static_cast<double>(count - 1)));
    }
    int32_t columnAt(double x) const { return clampedIndex((x - left) / cell, columns); }
    int32_t rowAt(double y) const { return clampedIndex((y - top) / cell, rows); }

    void insert(int32_t i, int32_t c) {
        cellOf[i] = c;
        previous[i] = -1;
        if (c == -1) return;
        next[i] = head[c];
        if (next[i] != -1) previous[next[i]] = i;
        head[c] = i;
    }

    void remove(int32_t i) {
        const int32_t c = cellOf[i];
        if (c == -1) return;
        if (previous[i] != -1) next[previous[i]] = next[i];
        else head[c] = next[i];
        if (next[i] != -1) previous[next[i]] = previous[i];
        next[i] = previous[i] = -1;
        cellOf[i] = -1;
    }
};

} // namespace kickmere
