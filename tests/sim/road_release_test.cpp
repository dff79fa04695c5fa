// Rebuilding the world releases every road array of the world it replaces,
// once per array, also when table entries share an array. This binary counts
// array releases with its own global operator delete[].
#include "sim/World.h"
#include "sim/WorldBuild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {

bool counting = false;
void* released[64];
int releasedCount = 0;

}  // namespace

void operator delete[](void* p) noexcept {
    if (counting && p != nullptr && releasedCount < 64) released[releasedCount++] = p;
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept { operator delete[](p); }
void* operator new[](std::size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

namespace {

int timesReleased(const void* p) {
    int n = 0;
    for (int k = 0; k < releasedCount; ++k)
        if (released[k] == p) ++n;
    return n;
}

struct ReleaseCase {
    const char* name;
    int sharedCopyAt;  // a table entry given a copy of road 0, or -1
};

TEST(RoadRelease, RebuildReleasesEachOldArrayOnce) {
    const ReleaseCase cases[] = {
        {"seven roads of their own", -1},
        {"road 7 shares road 0's array", 7},
    };
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        int hitCount = 0;
        buildWorld(hitCount, 1u);
        if (c.sharedCopyAt >= 0) {
            roadArray[c.sharedCopyAt] = roadArray[0];
            roadCount = c.sharedCopyAt + 1;
        }
        std::vector<float*> old;
        for (int r = 0; r < 7; ++r) old.push_back(roadArray[r].points);
        releasedCount = 0;
        counting = true;
        buildWorld(hitCount, 2u);
        counting = false;
        for (int r = 0; r < 7; ++r) EXPECT_EQ(timesReleased(old[r]), 1) << "road " << r;
        // Only the old arrays go: the scratch array is a vector, not an array of new[].
        EXPECT_EQ(releasedCount, 7);
        EXPECT_EQ(roadCount, 7);
    }
}

}  // namespace
