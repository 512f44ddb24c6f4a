// Height-field renderers, noise map and grey palette: hand-derived values for simple maps,
// the edge choice of the normal, golden hashes of fixed inputs, and (vector build) byte
// identity of the SIMD renderers with the scalar ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "demo/demoheight.h"
#include "demo/demoheight_int.h"
#include "vantel/vantel.h"

#include "support/simdlevels.h"

namespace {

const int kMapSize = DEMO_MAP_W * DEMO_MAP_H;
typedef std::vector<uint8_t> Map;

Map flatMap(uint8_t h) {
    return Map(kMapSize, h);
}

// Hills and a ridge with a little texture; integer arithmetic only.
Map synthMap() {
    Map m(kMapSize);
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            int d = (x - 96) * (x - 96) + (y - 70) * (y - 70);
            int h = d < 2500 ? 200 - d / 13 : 10 + (x ^ y) % 23;
            if (x >= 180 && x < 186) h = 240;
            m[y * DEMO_MAP_W + x] = (uint8_t)h;
        }
    }
    return m;
}

uint32_t fnv1a(const Map& bytes) {
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

Map renderLight(const Map& heights, VTVector light) {
    Map out(kMapSize, 0xcd);
    demoHeightfieldLight(out.data(), heights.data(), &light);
    return out;
}

Map renderShadow(const Map& heights, VTVector light) {
    Map out(kMapSize, 0xcd);
    demoHeightfieldShadow(out.data(), heights.data(), &light);
    return out;
}

uint8_t at(const Map& m, int x, int y) {
    return m[y * DEMO_MAP_W + x];
}

uint8_t clampToByte(float v) {
    return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)(int)v;
}

struct WithNoiseTables : testing::Test {
    static void SetUpTestSuite() { vtPerlinInit(); }
};

} // namespace

TEST(GreyPalette, EntryIIsGreyI) {
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 256, 160, 8, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    memset(s->format->palette->colors, 0x77, 256 * sizeof(SDL_Color));
    demoSetGreyPalette(s);
    ASSERT_EQ(s->format->palette->ncolors, 256);
    for (int i = 0; i < 256; i++) {
        const SDL_Color& c = s->format->palette->colors[i];
        EXPECT_EQ(c.r, i);
        EXPECT_EQ(c.g, i);
        EXPECT_EQ(c.b, i);
    }
    SDL_FreeSurface(s);
}

TEST_F(WithNoiseTables, NoiseMapIsTheClampedFractalSum) {
    for (float beta : {0.04f, 0.06f, 0.08f}) {
        Map m(kMapSize, 0xcd);
        demoRenderNoise(m.data(), beta, 254);
        int highest = 0;
        for (int y = 0; y < DEMO_MAP_H; y++) {
            for (int x = 0; x < DEMO_MAP_W; x++) {
                float v = vtPerlinNoise2D((float)x, (float)y, 1.1f, beta, 2) + 0.4f;
                v = v < 0 ? 0 : v > 1 ? 1 : v;
                ASSERT_EQ(at(m, x, y), (uint8_t)(int)(254 * v)) << x << "," << y;
                highest = std::max(highest, (int)at(m, x, y));
            }
        }
        EXPECT_LE(highest, 254); // scale 254 never writes 255
    }
    // Both octaves vanish at the origin: 254 * 0.4 = 101.6.
    Map m(kMapSize);
    demoRenderNoise(m.data(), 0.05f, 254);
    EXPECT_EQ(m[0], 101);
    demoRenderNoise(m.data(), 0.05f, 1);
    for (uint8_t b : m) ASSERT_LE(b, 1);
}

// Flat terrain below the light: no ray hits, the normal is (0, 0, 1) and D lies in the plane,
// so value = 255 - 0.1 len^2 + 1255 (0.02 k)^2 with k = floor(len) + 1 > len: always over 255.
TEST(HeightfieldLight, FlatTerrainBelowTheLightIsFullyLit) {
    static const VTVector lights[] = {{100, 80, 128}, {0, 0, 200}, {255.5f, 159.5f, 300}};
    for (uint8_t h : {0, 10, 127}) {
        for (const VTVector& l : lights) {
            Map out = renderLight(flatMap(h), l);
            EXPECT_EQ(out, flatMap(255)) << "height " << (int)h << " light " << l.x << "," << l.y;
        }
    }
}

// Terrain above the light everywhere: every ray stops at its first position with k = 0, so
// t = 0 and value = 255 - 0.1 len^2.
TEST(HeightfieldLight, TerrainAboveTheLightStopsEveryRay) {
    const VTVector l = {100, 80, 128};
    Map out = renderLight(flatMap(200), l);
    EXPECT_EQ(at(out, 100, 80), 255);
    EXPECT_EQ(at(out, 106, 88), 245); // len 10
    EXPECT_EQ(at(out, 130, 120), 5);  // len 50
    EXPECT_EQ(at(out, 0, 0), 0);
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            float dx = x - l.x, dy = y - l.y;
            float len = sqrtf(dx * dx + dy * dy + 0.0f);
            ASSERT_EQ(at(out, x, y), clampToByte(255.0f - 0.1f * (len * len))) << x << "," << y;
        }
    }
}

// A wall of height 255 at column 50 with the light at (100, 80, 100): the ray towards (0, 80)
// (len 100, step 0.6) reaches column 50 at step 82 and is stopped there: t = 0.82 and value =
// 255 - 1000 + 1255 * 0.6724 = 98.86. Without the wall it runs its 101 steps: t = 2.02, 255.
TEST(HeightfieldLight, WallShadow) {
    Map m = flatMap(0);
    for (int y = 0; y < DEMO_MAP_H; y++) m[y * DEMO_MAP_W + 50] = 255;
    const VTVector l = {100, 80, 100};
    EXPECT_EQ(at(renderLight(m, l), 0, 80), 98);
    EXPECT_EQ(at(renderLight(flatMap(0), l), 0, 80), 255);
}

TEST(HeightfieldLight, LeavesTheLightAlone) {
    VTVector l = {12.5f, 40, 77};
    Map out(kMapSize);
    Map m = synthMap();
    demoHeightfieldLight(out.data(), m.data(), &l);
    EXPECT_EQ(l.x, 12.5f);
    EXPECT_EQ(l.y, 40);
    EXPECT_EQ(l.z, 77);
}

TEST(HeightfieldShadow, OverwritesTheLightHeight) {
    const Map m = synthMap();
    const Map want = renderShadow(m, {128, 60, 150});
    for (float z : {999.0f, -5.0f, 150.0f}) {
        VTVector l = {128, 60, z};
        Map out(kMapSize);
        demoHeightfieldShadow(out.data(), m.data(), &l);
        EXPECT_EQ(l.z, 150.0f);
        EXPECT_EQ(l.x, 128.0f);
        EXPECT_EQ(out, want) << "z " << z;
    }
}

// All-zero terrain: nothing is hit, k = floor(len) + 1 while the ray stays on the map, and
// value = max(255 - len^2 (0.001 k)^2, 0).
TEST(HeightfieldShadow, ZeroTerrain) {
    const VTVector l = {100, 80, 0};
    Map out = renderShadow(flatMap(0), l);
    EXPECT_EQ(at(out, 100, 80), 248); // len 50, k 51: 255 - 2500 * 0.051^2 = 248.5
    EXPECT_EQ(at(out, 106, 88), 248); // len 50.99, k 51
    EXPECT_EQ(at(out, 1, 1), 0);      // far from the light
    // Elements off the border, where the ray cannot stray off the map by rounding.
    for (int y = 1; y < DEMO_MAP_H - 1; y++) {
        for (int x = 1; x < DEMO_MAP_W - 1; x++) {
            float dx = x - l.x, dy = y - l.y, dz = 200.0f - 150.0f;
            float len = sqrtf(dx * dx + dy * dy + dz * dz);
            float t = 0.001f * (float)((int)len + 1);
            float value = 255.0f - (len * len) * (t * t);
            ASSERT_EQ(at(out, x, y), clampToByte(value < 0 ? 0 : value)) << x << "," << y;
        }
    }
}

// A light off the map stops every ray at once (k = 0, t = 0): 255 minus the height.
TEST(HeightfieldShadow, LightOffTheMap) {
    std::mt19937 gen(5);
    Map m(kMapSize);
    for (uint8_t& b : m) b = (uint8_t)gen();
    for (VTVector l : {VTVector{256, 120, 0}, VTVector{-0.5f, 50, 0}, VTVector{30, 160, 0}}) {
        Map out = renderShadow(m, l);
        for (int i = 0; i < kMapSize; i++) ASSERT_EQ(out[i], 255 - m[i]) << i;
    }
}

// A wall of height 255 at column 50, light at (100, 80): the unit-step ray towards (40, 80)
// meets the wall at step 64, so t = 3.2 and the element is black; without the wall it runs
// 79 steps, t = 0.079, 255 - 6100 * 0.006241 = 216.9.
TEST(HeightfieldShadow, WallShadow) {
    Map m = flatMap(0);
    for (int y = 0; y < DEMO_MAP_H; y++) m[y * DEMO_MAP_W + 50] = 255;
    const VTVector l = {100, 80, 0};
    EXPECT_EQ(at(renderShadow(m, l), 40, 80), 0);
    EXPECT_EQ(at(renderShadow(flatMap(0), l), 40, 80), 216);
}

// The last column and row have no right or lower neighbour: the element itself stands in,
// giving a zero slope, and nothing beyond the map is read.
TEST(Heightfield, EdgeNeighbours) {
    Map m = synthMap();
    m[159 * DEMO_MAP_W + 255] = 99;
    m[159 * DEMO_MAP_W + 254] = 7;
    m[158 * DEMO_MAP_W + 255] = 3;
    EXPECT_EQ(demoSlopeX(m.data(), 255, 159), 0);
    EXPECT_EQ(demoSlopeY(m.data(), 255, 159), 0);
    EXPECT_EQ(demoSlopeX(m.data(), 254, 159), 7 - 99);
    EXPECT_EQ(demoSlopeY(m.data(), 255, 158), 3 - 99);
    EXPECT_EQ(demoSlopeX(m.data(), 255, 10), 0);
    EXPECT_EQ(demoSlopeY(m.data(), 10, 159), 0);

    // The same map followed by different bytes renders the same.
    std::vector<uint8_t> lowTail(2 * kMapSize, 0), highTail(2 * kMapSize, 255);
    memcpy(lowTail.data(), m.data(), kMapSize);
    memcpy(highTail.data(), m.data(), kMapSize);
    Map a(kMapSize), b(kMapSize);
    VTVector l1 = {200, 150, 230}, l2 = l1;
    demoHeightfieldLight(a.data(), lowTail.data(), &l1);
    demoHeightfieldLight(b.data(), highTail.data(), &l2);
    EXPECT_EQ(a, b);
    demoHeightfieldShadow(a.data(), lowTail.data(), &l1);
    demoHeightfieldShadow(b.data(), highTail.data(), &l2);
    EXPECT_EQ(a, b);
}

// Hashes of fixed renders, taken once from the scalar renderers and reviewed as pictures.
// They catch any change of the float arithmetic, in both builds.
TEST_F(WithNoiseTables, GoldenHashes) {
    const Map synth = synthMap();
    Map noise(kMapSize), noise2(kMapSize);
    demoRenderNoise(noise.data(), 0.06f, 254);
    demoRenderNoise(noise2.data(), 0.04f, 254);
    static const uint32_t want[] = {0xb3365ecau, 0xea9a8027u, 0xe201cfe9u, 0xe9cc13acu,
                                    0xc92b92f6u, 0xf155b930u, 0x1d6ee6b2u};
    const uint32_t got[] = {
        fnv1a(noise),
        fnv1a(noise2),
        fnv1a(renderLight(noise, {200.7f, 80.3f, 128})),
        fnv1a(renderLight(synth, {50, 150, 230})),
        fnv1a(renderShadow(synth, {128.5f, 60.25f, 0})),
        fnv1a(renderShadow(synth, {0, 40, 0})),
        fnv1a(renderShadow(noise2, {200, 100, 0})),
    };
    for (size_t i = 0; i < std::size(want); i++) {
        EXPECT_EQ(got[i], want[i]) << "render " << i << ": 0x" << std::hex << got[i];
    }
}

// The budget is the first whole step count k >= 1 at which len >= k fails.
TEST(Heightfield, MarchBudget) {
    static const struct {
        float len;
        int budget;
    } cases[] = {{0.0f, 1},           {0.5f, 1},     {1.0f, 2},
                 {1.5f, 2},           {130.0f, 131}, {129.99998f, 130},
                 {-3.0f, 1},          {NAN, 1},      {16777216.0f, 16777217},
                 {INFINITY, 16777217}};
    for (const auto& c : cases) EXPECT_EQ(demoMarchBudget(c.len), c.budget) << c.len;
    std::mt19937 gen(2);
    std::uniform_real_distribution<float> lens(0, 1000);
    for (int i = 0; i < 2000; i++) {
        const float len = lens(gen);
        int k = 1;
        while (len >= (float)k) k++;
        ASSERT_EQ(demoMarchBudget(len), k) << len;
    }
}

namespace {

// The shadow renderer as first written: the march compares its step count with len as floats
// after every step and reads the heights as bytes. The renderers count against a whole step
// budget instead and compare float heights; this holds them to the same stops and hits.
int modelMarch(const Map& heights, VTVector q, VTVector v, float len, bool* hit) {
    for (int k = 0;;) {
        if (!(q.x >= 0.0f && q.y >= 0.0f && q.x < 256.0f && q.y < 160.0f)) {
            *hit = false;
            return k;
        }
        if ((float)heights[(int)q.y * DEMO_MAP_W + (int)q.x] > q.z) {
            *hit = len > (float)k;
            return k;
        }
        vtVecAdd(&q, &v);
        k++;
        if (!(len >= (float)k)) {
            *hit = false;
            return k;
        }
    }
}

// The shadow's element x, y for a light whose z is already 150; sets *steps and *hit.
uint8_t modelShadowAt(const Map& heights, VTVector light, int x, int y, int* steps, bool* hit) {
    VTVector d = {(float)x - light.x, (float)y - light.y, 200.0f - light.z};
    float len = vtVecLength(&d);
    vtVecNormalize(&d);
    *steps = modelMarch(heights, light, d, len, hit);
    float t = *hit ? 0.05f * (float)*steps : 0.001f * (float)*steps;
    float value = 255.0f - (len * len) * (t * t);
    if (value < 0.0f) value = 0.0f;
    return clampToByte(value - (float)at(heights, x, y));
}

Map modelShadow(const Map& heights, VTVector light) {
    light.z = 150;
    Map out(kMapSize);
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x++) {
            int steps;
            bool hit;
            out[y * DEMO_MAP_W + x] = modelShadowAt(heights, light, x, y, &steps, &hit);
        }
    }
    return out;
}

// *m becomes a flat map with one element standing just above the ray from light along d (of
// length 1) at its step `step`; false, and *m untouched, where an earlier step of the ray
// passes over that element.
bool spikeAtStep(VTVector light, VTVector d, int step, Map* m) {
    VTVector q = light;
    std::vector<int> cells;
    for (int k = 0; k < step; k++) {
        cells.push_back((int)q.y * DEMO_MAP_W + (int)q.x);
        vtVecAdd(&q, &d);
    }
    const int cell = (int)q.y * DEMO_MAP_W + (int)q.x;
    if (std::find(cells.begin(), cells.end(), cell) != cells.end()) return false;
    *m = flatMap(0);
    (*m)[cell] = (uint8_t)(int)(q.z + 1.0f);
    return true;
}

} // namespace

// Lights on whole coordinates give rays of whole length (the element under the light: 50;
// 120 columns away: 130), which the terrain may stop exactly at their last step, where
// the stop is no hit. Walls across the map give such stops.
TEST(HeightfieldShadow, SameStopsAsTheFloatStepCount) {
    Map walls = flatMap(0);
    for (int y = 0; y < DEMO_MAP_H; y++) {
        for (int x = 0; x < DEMO_MAP_W; x += 24)
            walls[y * DEMO_MAP_W + x] = (uint8_t)(190 + x / 24);
    }
    for (int x = 0; x < DEMO_MAP_W; x++) walls[100 * DEMO_MAP_W + x] = 201;
    std::mt19937 gen(4);
    Map random(kMapSize);
    for (uint8_t& b : random) b = (uint8_t)(gen() % 256);
    for (const Map* m : {&walls, &random}) {
        for (VTVector l : {VTVector{20, 100, 0}, VTVector{128, 80, 0}, VTVector{240, 3, 0},
                           VTVector{70.5f, 20.25f, 0}}) {
            ASSERT_EQ(renderShadow(*m, l), modelShadow(*m, l)) << l.x << "," << l.y;
        }
    }
}

// A ray of whole length len stopped by terrain at its step len is no hit (len > k fails):
// t = 0.001 len instead of 0.05 len. The rays from lights on whole coordinates to the
// elements 10 columns and 1 row away have length 51 (10^2 + 1^2 + 50^2 = 51^2); for those
// whose position at step 51 lies in an element none of the earlier steps touched, that
// element alone stands just above the ray there.
TEST(HeightfieldShadow, StopAtTheLastStepIsNoHit) {
    int checked = 0;
    for (int lx = 20; lx < 236 && checked < 6; lx += 7) {
        for (int sx : {-1, 1}) {
            for (int sy : {-1, 1}) {
                const VTVector light = {(float)lx, 80, 150};
                const int tx = lx + 10 * sx, ty = 80 + sy;
                VTVector d = {(float)tx - light.x, (float)ty - light.y, 200.0f - light.z};
                const float len = vtVecLength(&d);
                ASSERT_EQ(len, 51.0f);
                vtVecNormalize(&d);
                Map m;
                if (!spikeAtStep(light, d, 51, &m)) continue;
                const float t = 0.001f * 51.0f;
                const float lit = std::max(255.0f - (len * len) * (t * t), 0.0f);
                const float want = lit - (float)at(m, tx, ty);
                for (int level : kernelLevels()) {
                    UseSimdLevel use(level);
                    EXPECT_EQ(at(renderShadow(m, light), tx, ty), clampToByte(want))
                        << vtSimdLevelName(level) << ": light at " << lx << ", element " << tx
                        << "," << ty;
                }
                checked++;
            }
        }
    }
    EXPECT_GE(checked, 6);
}

// A lone spike just above a ray at its last step stops it there, a hit. Over low ground the
// shadow skips the loads of whole stretches of rays, up to their ends where it can: it must
// see such spikes for rays of every length. Each ray tried is the longest of its group of
// lanes (its column a multiple of 8, its right neighbour's ray at least a step shorter), so
// that no other lane's path passes the spike.
TEST(HeightfieldShadow, SpikeAtTheLastStepOfRaysOfEveryLength) {
    const VTVector light = {250.5f, 80.25f, 150};
    auto ray = [&](int x, int y, VTVector* d) {
        *d = {(float)x - light.x, (float)y - light.y, 200.0f - light.z};
        const float len = vtVecLength(d);
        vtVecNormalize(d);
        return len;
    };
    std::vector<bool> tried(512, false);
    int checked = 0;
    for (int ty = 0; ty < DEMO_MAP_H; ty++) {
        for (int tx = 0; tx + 8 < light.x; tx += 8) {
            VTVector d, dn;
            const float len = ray(tx, ty, &d);
            const int last = (int)len; // the budget is last + 1 steps
            if ((float)last == len || tried[last] || (int)ray(tx + 1, ty, &dn) >= last) continue;
            Map m;
            if (!spikeAtStep(light, d, last, &m)) continue;
            tried[last] = true;
            int steps;
            bool hit;
            const uint8_t want = modelShadowAt(m, light, tx, ty, &steps, &hit);
            ASSERT_TRUE(hit && steps == last) << tx << "," << ty;
            for (int level : kernelLevels()) {
                UseSimdLevel use(level);
                ASSERT_EQ(at(renderShadow(m, light), tx, ty), want)
                    << vtSimdLevelName(level) << ": element " << tx << "," << ty << ", ray of "
                    << last + 1 << " steps";
            }
            checked++;
        }
    }
    EXPECT_GE(checked, 150);
}

namespace {

void expectSameRenders(const Map& heights, VTVector light, const char* what) {
    Map want(kMapSize, 0xcd), got(kMapSize, 0x3c);
    VTVector lw = light, lg = light;
    demoRefHeightfieldLight(want.data(), heights.data(), &lw);
    demoHeightfieldLight(got.data(), heights.data(), &lg);
    ASSERT_EQ(got, want) << "light " << what << " at " << light.x << "," << light.y << ","
                         << light.z;
    EXPECT_EQ(memcmp(&lg, &lw, sizeof lw), 0);
    demoRefHeightfieldShadow(want.data(), heights.data(), &lw);
    demoHeightfieldShadow(got.data(), heights.data(), &lg);
    ASSERT_EQ(got, want) << "shadow " << what << " at " << light.x << "," << light.y;
    EXPECT_EQ(memcmp(&lg, &lw, sizeof lw), 0);
}

} // namespace

TEST_F(WithNoiseTables, LaneRenderersMatchTheScalarOnes) {
    for (int level : kernelLevels()) {
        UseSimdLevel use(level);
        SCOPED_TRACE(vtSimdLevelName(level));
        std::mt19937 gen(9);
        Map random(kMapSize);
        for (uint8_t& b : random) b = (uint8_t)gen();
        Map noise(kMapSize);
        demoRenderNoise(noise.data(), 0.06f, 254);
        const Map maps[] = {flatMap(0), flatMap(255), synthMap(), random, noise};
        std::uniform_real_distribution<float> ux(-20, 276), uy(-20, 180), uz(0, 300);
        for (const Map& m : maps) {
            for (int i = 0; i < 6; i++) {
                expectSameRenders(m, {ux(gen), uy(gen), uz(gen)}, "random");
            }
            expectSameRenders(m, {100, 80, 128}, "integer");
            expectSameRenders(m, {256, 160, 128}, "corner");
        }
        // Lights no scene uses: every ray off the map, NaN or overflowing from the start.
        for (VTVector l :
             {VTVector{NAN, 80, 128}, VTVector{128, 80, NAN}, VTVector{INFINITY, 80, 128},
              VTVector{-3e38f, 80, 128}, VTVector{128, 1e30f, 0}}) {
            expectSameRenders(maps[2], l, "odd");
        }
    }
}

// The lights and maps of the two landscape scenes along their time windows.
TEST_F(WithNoiseTables, LaneRenderersOnTheSceneTrajectories) {
    for (int level : kernelLevels()) {
        UseSimdLevel use(level);
        SCOPED_TRACE(vtSimdLevelName(level));
        const Map picture = synthMap();
        VTLerp a, b;
        vtLerpInit(&a, 0, 256, 5000);
        vtLerpInit(&b, 40, 120, 5000);
        for (int e = 0; e <= 5000; e += 625) {
            expectSameRenders(
                picture, {vtLerpSmooth(&a, (float)e), vtLerpLinear(&b, (float)e), 128}, "scene 1");
        }
        VTLerp le, lf, lg;
        vtLerpInit(&le, 256, 0, 10000);
        vtLerpInit(&lf, 40, 120, 10000);
        vtLerpInit(&lg, 0.04f, 0.08f, 10000);
        Map noise(kMapSize);
        for (int e = 0; e <= 10000; e += 1250) {
            demoRenderNoise(noise.data(), vtLerpSmooth(&lg, (float)e), 254);
            VTVector l = {vtLerpSmooth(&le, (float)e),
                          (float)(80 + 0.5 * sin(vtLerpLinear(&lf, (float)e))), 128};
            expectSameRenders(noise, l, "scene 3");
        }
    }
}
