// Gradient noise: the copy of glibc's generator, the tables built from it after srand(32),
// and noise values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "vantel/vantel.h"
#include "vantel/vtnoise_int.h"

namespace {

struct NoiseTables : testing::Test {
    // The tables are built once, before any test of the suite reads them.
    static void SetUpTestSuite() { vtPerlinInit(); }
};

// The gradient noise at one point, written out from the definition, reading the tables.
float noise2Oracle(float x, float y) {
    // The 4096 offset keeps points above -4096 positive, so the int cast acts as floor: x = -0.3
    // gives tx = 4095.7, cell 4095 & 255 = 255 and fraction 0.7.
    float tx = x + 4096.0f, ty = y + 4096.0f;
    int ix = (int)tx, iy = (int)ty;
    int bx0 = ix & 255, bx1 = (bx0 + 1) & 255, by0 = iy & 255, by1 = (by0 + 1) & 255;
    float rx0 = tx - (float)ix, rx1 = rx0 - 1.0f, ry0 = ty - (float)iy, ry1 = ry0 - 1.0f;
    int i = vtPerlinPerm[bx0], j = vtPerlinPerm[bx1];
    // i and by0 can each reach 255, so these indices go up to 510; the tables hold 514 entries, so
    // they stay in range.
    int b00 = vtPerlinPerm[i + by0], b10 = vtPerlinPerm[j + by0];
    int b01 = vtPerlinPerm[i + by1], b11 = vtPerlinPerm[j + by1];
    // The smooth weight 3r² - 2r³ is 0 at r = 0, 1 at r = 1 and 0.5 at r = 0.5.
    float sx = rx0 * rx0 * (3.0f - 2.0f * rx0), sy = ry0 * ry0 * (3.0f - 2.0f * ry0);
    const float(*g)[2] = vtPerlinG2;
    // Each corner's gradient is dotted with the point's offset from that corner; at a whole-number
    // point both offsets from the near corner are zero and both weights are zero, so the result is
    // 0.
    float u = g[b00][0] * rx0 + g[b00][1] * ry0, v = g[b10][0] * rx1 + g[b10][1] * ry0;
    float a = u + sx * (v - u);
    u = g[b01][0] * rx0 + g[b01][1] * ry1;
    v = g[b11][0] * rx1 + g[b11][1] * ry1;
    float b = u + sx * (v - u);
    return a + sy * (b - a);
}

} // namespace

// Well-known first outputs of glibc's rand() after srand(1), and srand(0) acting as srand(1).
TEST(GlibcRand, KnownSequence) {
    static const int32_t afterOne[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793};
    for (uint32_t start : {1u, 0u}) {
        VTGlibcRand g;
        vtGlibcSrand(&g, start);
        for (int32_t want : afterOne) EXPECT_EQ(vtGlibcRand(&g), want) << "srand(" << start << ")";
    }
}

#ifdef __GLIBC__
// The copy draws exactly what this platform's rand() draws.
TEST(GlibcRand, MatchesTheCLibrary) {
    // Seeds include 0 and both ends of the signed and unsigned 32-bit ranges.
    for (uint32_t start : {32u, 0u, 1u, 2u, 12345u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
        VTGlibcRand g;
        vtGlibcSrand(&g, start);
        srand(start);
        for (int i = 0; i < 5000; i++) {
            int want = rand();
            ASSERT_EQ(vtGlibcRand(&g), want) << "srand(" << start << "), draw " << i;
        }
    }
}

// Building the tables with the C library's own srand(32) and rand() gives the same bits.
TEST_F(NoiseTables, MatchTablesBuiltWithTheCLibrary) {
    // Only the first 256 slots are filled; the comparison below reads slot i % 256.
    int32_t perm[514];
    float g1[514], g2[514][2];
    srand(32);
    for (int i = 0; i < 256; i++) {
        perm[i] = i;
        // rand() % 512 - 256 lies in -256..255, so each value is a multiple of 1/256 in [-1, 1).
        g1[i] = (float)(rand() % 512 - 256) / 256;
        g2[i][0] = (float)(rand() % 512 - 256) / 256;
        g2[i][1] = (float)(rand() % 512 - 256) / 256;
        float len = sqrtf(g2[i][0] * g2[i][0] + g2[i][1] * g2[i][1]);
        g2[i][0] /= len;
        g2[i][1] /= len;
    }
    // The swaps run after all gradients are drawn, from slot 255 down to 1, each with a slot drawn
    // from all 256; the draws must come in exactly this order for the bits to agree.
    for (int i = 255; i > 0; i--) std::swap(perm[i], perm[rand() % 256]);
    for (int i = 0; i < 514; i++) {
        int k = i % 256;
        ASSERT_EQ(vtPerlinPerm[i], perm[k]) << i;
        ASSERT_EQ(vtPerlinG1[i], g1[k]) << i;
        ASSERT_EQ(vtPerlinG2[i][0], g2[k][0]) << i;
        ASSERT_EQ(vtPerlinG2[i][1], g2[k][1]) << i;
    }
}
#endif

TEST_F(NoiseTables, Layout) {
    std::vector<int> seen(256, 0);
    for (int i = 0; i < 256; i++) {
        ASSERT_GE(vtPerlinPerm[i], 0);
        ASSERT_LE(vtPerlinPerm[i], 255);
        // Counts hits for each value; the check after the loop needs every value exactly once, so
        // the first half is a permutation of 0..255.
        seen[vtPerlinPerm[i]]++;
        // G1 holds (n - 256) / 256 for n in 0..511.
        EXPECT_GE(vtPerlinG1[i], -1.0f);
        EXPECT_LT(vtPerlinG1[i], 1.0f);
        EXPECT_EQ(vtPerlinG1[i] * 256, std::floor(vtPerlinG1[i] * 256));
        float len = std::hypot(vtPerlinG2[i][0], vtPerlinG2[i][1]);
        EXPECT_NEAR(len, 1.0f, 1e-6f) << i;
    }
    for (int n : seen) EXPECT_EQ(n, 1);
    // Slots 256..513 repeat slots 0..257.
    for (int i = 256; i < 514; i++) {
        EXPECT_EQ(vtPerlinPerm[i], vtPerlinPerm[i - 256]);
        EXPECT_EQ(vtPerlinG1[i], vtPerlinG1[i - 256]);
        EXPECT_EQ(vtPerlinG2[i][0], vtPerlinG2[i - 256][0]);
        EXPECT_EQ(vtPerlinG2[i][1], vtPerlinG2[i - 256][1]);
    }
    // Not the identity: the shuffle ran.
    int fixedPoints = 0;
    for (int i = 0; i < 256; i++) fixedPoints += vtPerlinPerm[i] == i;
    // A shuffled table may keep a few values in place, so the bound is loose.
    EXPECT_LT(fixedPoints, 10);
}

TEST_F(NoiseTables, IntegerPointsGiveZero) {
    static const float points[][2] = {{0, 0}, {1, 0}, {17, 3}, {255, 159}, {-3, 7}, {1000, -2}};
    for (const auto& p : points) {
        // With one octave at a whole-number point, both offsets from the cell corner are zero, so
        // the sum is exactly 0.
        EXPECT_EQ(vtPerlinNoise2D(p[0], p[1], 1.1f, 0.05f, 1), 0.0f) << p[0] << "," << p[1];
    }
}

TEST_F(NoiseTables, TwoOctavesAddTheScaledSecondSample) {
    for (int y = 0; y < 160; y += 7) {
        for (int x = 0; x < 256; x += 5) {
            float second = vtPerlinNoise2D(0.05f * x, 0.05f * y, 1.1f, 0.05f, 1);
            EXPECT_EQ(second, noise2Oracle(0.05f * x, 0.05f * y));
            // With whole-number x and y the first octave is 0, so two octaves leave only the
            // second: the noise at 0.05 times the point, divided by 1.1.
            EXPECT_EQ(vtPerlinNoise2D((float)x, (float)y, 1.1f, 0.05f, 2), second / 1.1f)
                << x << "," << y;
        }
    }
}

TEST_F(NoiseTables, Values) {
    static const float points[][2] = {
        {0.5f, 0.5f}, {3.25f, -1.75f}, {100.1f, 7.9f}, {-0.3f, 0.01f}};
    for (const auto& p : points) {
        float n = vtPerlinNoise2D(p[0], p[1], 2, 2, 1);
        EXPECT_EQ(n, noise2Oracle(p[0], p[1])) << p[0] << "," << p[1];
        EXPECT_LE(std::fabs(n), 1.0f);
        // Three octaves: each sampled at twice the previous frequency, at half the weight.
        float sum = noise2Oracle(p[0], p[1]) + noise2Oracle(2 * p[0], 2 * p[1]) / 2 +
                    noise2Oracle(4 * p[0], 4 * p[1]) / 4;
        EXPECT_EQ(vtPerlinNoise2D(p[0], p[1], 2, 2, 3), sum);
    }
    // Zero or negative octave counts add nothing.
    EXPECT_EQ(vtPerlinNoise2D(0.5f, 0.5f, 2, 2, 0), 0.0f);
    EXPECT_EQ(vtPerlinNoise2D(0.5f, 0.5f, 2, 2, -1), 0.0f);
    // Cells repeat every 256 units.
    EXPECT_EQ(vtPerlinNoise2D(3.25f, 1.5f, 2, 2, 1), vtPerlinNoise2D(259.25f, 257.5f, 2, 2, 1));
}
