// Junction search (grid and plain reference), the 30-unit distance test and
// the random sites. A junction is never computed geometrically: it is the
// first point pair of two roads that lies within 3 units on both axes.
#include "Placement.h"

#include "World.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "SimTraps.h"

bool checkd(float x, float y, NQTrafficLights* lights, int n) {
    for (int m = 0; m < n; ++m) {
        const float dx = lights[m].x - x;
        const float dy = lights[m].y - y;
        if (dx * dx + dy * dy < 900.0f) return true;
    }
    return false;
}

namespace {

// Points p of road A and q of road B are a junction candidate when both
// single-precision differences are under 3 (exactly 3 is not).
inline bool nearPair(float xA, float yA, float xB, float yB) {
    return std::fabs(yA - yB) < 3.0f && std::fabs(xA - xB) < 3.0f;
}

// Puts a light at point p of road i unless one stands within 30 units.
// Answers false once the light table is full: the search then stops.
bool placeLight(int i, int j, int p, int q, float xA, float yA) {
    if (checkd(xA, yA, trafficLights, pointCount)) return true;
    if (pointCount >= lightCapacity) return false;
    append(trafficLights, pointCount, NQTrafficLights(xA, yA, i, j, p, q));
    return pointCount < lightCapacity;
}

int liveRoads() { return roadCount < 0 ? 0 : (roadCount > roadCapacity ? roadCapacity : roadCount); }

// Road B's finite points sorted into square cells, each cell's points in
// ascending index order. Cells are a power of two wide, at least 4 units, so
// x / size is exact; a wide road gets wider cells, so the grid stays small.
struct PointGrid {
    float minX = 0, maxX = 0, minY = 0, maxY = 0;  // bounds of the finite points
    double perCell = 0.25;        // 1 / cell size, exact: the size is a power of two
    double baseX = 0, baseY = 0;  // cell index of the lowest corner
    int width = 0, height = 0;
    std::vector<int> start;       // width * height + 1 offsets into `points`
    std::vector<int> points;

    void build(NQRoad& road) {
        width = height = 0;
        start.clear();
        points.clear();
        bool any = false;
        for (int q = 0; q < road.count; ++q) {
            const float x = road.points[2 * q], y = road.points[2 * q + 1];
            if (!std::isfinite(x) || !std::isfinite(y)) continue;  // never within 3 of anything
            if (!any) {
                minX = maxX = x;
                minY = maxY = y;
                any = true;
            }
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
        if (!any) return;
        const int maxCells = 1024;
        for (double size = 4.0;; size *= 2.0) {
            perCell = 1.0 / size;
            baseX = std::floor(minX * perCell);
            baseY = std::floor(minY * perCell);
            const double w = std::floor(maxX * perCell) - baseX + 1;
            const double h = std::floor(maxY * perCell) - baseY + 1;
            if (w <= maxCells && h <= maxCells && w * h <= 64 * maxCells) {
                width = static_cast<int>(w);
                height = static_cast<int>(h);
                break;
            }
        }
        start.assign(static_cast<std::size_t>(width) * height + 1, 0);
        std::vector<int> cellOf(static_cast<std::size_t>(road.count), -1);
        for (int q = 0; q < road.count; ++q) {
            const float x = road.points[2 * q], y = road.points[2 * q + 1];
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            // x >= minX: the offset is exact and not negative, so truncation floors it.
            const int cx = static_cast<int>(x * perCell - baseX);
            const int cy = static_cast<int>(y * perCell - baseY);
            cellOf[q] = cy * width + cx;
            ++start[cellOf[q]];
        }
        // Counts become the end of each cell; filling from the highest index
        // down, each cell from its end, leaves every cell in ascending order
        // and start[c] at its first point.
        const std::size_t cells = start.size() - 1;
        for (std::size_t c = 1; c < cells; ++c) start[c] += start[c - 1];
        start[cells] = start[cells - 1];
        points.resize(static_cast<std::size_t>(start[cells]));
        for (int q = road.count - 1; q >= 0; --q)
            if (cellOf[q] >= 0) points[--start[cellOf[q]]] = q;
    }

    // Cells whose span meets the open interval (v - 3, v + 3). A point whose
    // single-precision difference from v is under 3 lies there: the rounded
    // difference of two floats reaches 3 whenever the exact one does. The
    // bounds are exact in double (a float plus 3, times a power of two).
    // Within the bounds test of firstNear, both offsets lie above -3 cells,
    // so truncation after adding 4 cells floors them.
    static void span(float v, double perCell, double base, int cells, int& lo, int& hi) {
        const int first = static_cast<int>((static_cast<double>(v) - 3.0) * perCell - base + 4.0) - 4;
        const int last = static_cast<int>((static_cast<double>(v) + 3.0) * perCell - base + 4.0) - 4;
        lo = first < 0 ? 0 : first;
        hi = last >= cells ? cells - 1 : last;
    }

    // The lowest-index point q of road B near (x, y), skipping q within 4
    // indices of `self` (a road against itself); -1 when there is none.
    int firstNear(NQRoad& road, float x, float y, int self, bool sameRoad) const {
        if (width == 0 || !std::isfinite(x) || !std::isfinite(y)) return -1;
        // Outside the bounds by 3 or more, in the same float subtraction as
        // the pair test: no point of the road can be near.
        if (x - minX <= -3.0f || x - maxX >= 3.0f || y - minY <= -3.0f || y - maxY >= 3.0f) return -1;
        int x0, x1, y0, y1;
        span(x, perCell, baseX, width, x0, x1);
        span(y, perCell, baseY, height, y0, y1);
        int best = -1;
        for (int gy = y0; gy <= y1; ++gy) {
            for (int gx = x0; gx <= x1; ++gx) {
                const int cell = gy * width + gx;
                for (int k = start[cell]; k < start[cell + 1]; ++k) {
                    const int q = points[k];
                    if (best >= 0 && q >= best) break;
                    if (sameRoad && q - 4 <= self && self <= q + 4) continue;
                    if (nearPair(x, y, road.points[2 * q], road.points[2 * q + 1])) {
                        best = q;
                        break;
                    }
                }
            }
        }
        return best;
    }

    // Whether no finite point of road A (grid a) can lie within 3 units of
    // road B (grid b) on both axes: their bounds are apart by 3 or more.
    static bool apart(const PointGrid& a, const PointGrid& b) {
        return a.width == 0 || b.width == 0 || a.maxX - b.minX <= -3.0f || a.minX - b.maxX >= 3.0f ||
               a.maxY - b.minY <= -3.0f || a.minY - b.maxY >= 3.0f;
    }
};

}  // namespace

// Whether a light is placed at point p depends only on p's position and the
// lights already placed, never on q; so for each p only the lowest-index
// candidate q matters, and the grid finds it without visiting the others.
void junctionScan() {
    pointCount = 0;
    const int roads = liveRoads();
    std::vector<PointGrid> grids(static_cast<std::size_t>(roads));
    for (int j = 0; j < roads; ++j) grids[j].build(roadArray[j]);
    for (int i = 0; i < roads; ++i) {
        NQRoad& a = roadArray[i];
        for (int j = i; j < roads; ++j) {
            NQRoad& b = roadArray[j];
            if (PointGrid::apart(grids[i], grids[j])) continue;
            for (int p = 0; p < a.count; ++p) {
                const float xA = a.points[2 * p], yA = a.points[2 * p + 1];  // as getCoords gives them
                const int q = grids[j].firstNear(b, xA, yA, p, i == j);
                if (q >= 0 && !placeLight(i, j, p, q, xA, yA)) return;
            }
        }
    }
}

void junctionScanPlain() {
    pointCount = 0;
    const int roads = liveRoads();
    for (int i = 0; i < roads; ++i) {
        NQRoad& a = roadArray[i];
        for (int j = i; j < roads; ++j) {
            NQRoad& b = roadArray[j];
            for (int p = 0; p < a.count; ++p) {
                for (int q = 0; q < b.count; ++q) {
                    if (i == j && q - 4 <= p && p <= q + 4) continue;
                    float xA, yA, xB, yB;
                    a.getCoords(xA, yA, p);
                    b.getCoords(xB, yB, q);
                    if (!nearPair(xA, yA, xB, yB)) continue;
                    if (!placeLight(i, j, p, q, xA, yA)) return;
                }
            }
        }
    }
}

namespace {

// Two sites per road at random points: sites 2k and 2k + 1 stand on road k.
// Stops at the table's capacity, and at a road without points.
template <class Site, int N>
void scatter(Site (&table)[N], int& counter) {
    counter = 0;
    const int roads = liveRoads();
    while (counter < 2 * roads && counter < N) {
        NQRoad& road = roadArray[counter / 2];
        if (road.count <= 0) return;
        const int r = std::rand();
        Site site;
        road.getCoords(site.x, site.y, r % road.count);
        append(table, counter, site);
    }
}

}  // namespace

void placeSites() {
    scatter(fillStations, fillStationCount);
    scatter(casinoArray, casinoCount);
}

void traffic_Click() {
    junctionScan();
    placeSites();
}
