// The height-field renders split over threads: every thread count and level draws the bytes
// of the scalar renderers in one thread, render after render with the same workers. Also
// built alone under ThreadSanitizer (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "demo/demoheight.h"
#include "demo/demoheight_int.h"

#include "support/simdlevels.h"

namespace {

typedef std::vector<uint8_t> Map;
const int kMapSize = DEMO_MAP_W * DEMO_MAP_H;

// Rough ground with a plateau and a wall, so that rays stop for every reason on one map.
Map roughMap(unsigned variant) {
    std::mt19937 gen(variant);
    Map m(kMapSize);
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            int h = (int)(gen() % 90);
            if (x > 60 && x < 110 && y > 30 && y < 90) h += 120;
            if (x == 200) h = 255;
            m[y * DEMO_MAP_W + x] = (uint8_t)h;
        }
    }
    return m;
}

// All levels this machine has, the scalar renderers (level none) included.
std::vector<int> allLevels() {
    std::vector<int> levels = {VT_SIMD_NONE};
    for (int level : vectorLevels()) levels.push_back(level);
    return levels;
}

} // namespace

TEST(HeightThreads, CountIsAtLeastOne) {
    DemoHeightThreadsFor keep(1);
    EXPECT_EQ(demoHeightThreads(), 1);
    EXPECT_EQ(demoSetHeightThreads(3), 1);
    EXPECT_EQ(demoHeightThreads(), 3);
    demoSetHeightThreads(0);
    EXPECT_EQ(demoHeightThreads(), 1);
    demoSetHeightThreads(-4);
    EXPECT_EQ(demoHeightThreads(), 1);
}

TEST(HeightThreads, EveryThreadCountDrawsTheReferenceBytes) {
    struct Case {
        Map heights;
        VTVector light;
        Map light1, shadow1; // the scalar renderers' bytes
    };
    std::vector<Case> cases;
    const Map heights = roughMap(3);
    for (VTVector l :
         {VTVector{128, 80, 128}, VTVector{10.5f, 150.25f, 40}, VTVector{250, 5, 230}}) {
        Case c = {heights, l, Map(kMapSize, 0xcd), Map(kMapSize, 0xcd)};
        demoRefHeightfieldLight(c.light1.data(), c.heights.data(), &l);
        demoRefHeightfieldShadow(c.shadow1.data(), c.heights.data(), &l);
        cases.push_back(c);
    }
    for (int level : allLevels()) {
        UseSimdLevel useLevel(level);
        for (int threads : {1, 2, 3, 2}) {
            DemoHeightThreadsFor use(threads);
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << "level " << vtSimdLevelName(level) << ", "
                                                << threads << " threads, light " << c.light.x << ","
                                                << c.light.y << "," << c.light.z);
                Map got(kMapSize, 0x3c);
                VTVector l = c.light;
                demoHeightfieldLight(got.data(), c.heights.data(), &l);
                ASSERT_EQ(got, c.light1);
                EXPECT_EQ(memcmp(&l, &c.light, sizeof l), 0);
                got.assign(kMapSize, 0x3c);
                demoHeightfieldShadow(got.data(), c.heights.data(), &l);
                ASSERT_EQ(got, c.shadow1);
                EXPECT_EQ(l.z, 150.0f);
            }
        }
    }
}
