// The looping frame sequence: a flight through a tunnel of ice crystals lit from its far
// end. Every moving quantity is a whole number of turns per FRAME_COUNT frames (rotation,
// travel, wander of the centre, colour drift), so frame FRAME_COUNT would equal frame 0
// and the loop has no seam.
#include <cmath>
#include <vector>

#include "tools/mkdata/mkdata.h"

namespace mk {

static const float kPi = 3.14159265358979f;
static const int kTex = 512; // texture size; the texture repeats after kTex in u and v
static const int kCellsU = 8, kCellsV = 6;

// Hexagon cells in texture space: (u, v) in 0..1 become lattice co-ordinates where the
// pattern repeats exactly at u = 1 and v = 1.
static Picture makeTexture() {
    Picture tex(kTex, kTex);
    Noise n(41);
    const float sq3 = std::sqrt(3.0f);
    const float periodU = 3.0f * kCellsU, periodV = sq3 * kCellsV;
    for (int ty = 0; ty < kTex; ty++)
        for (int tx = 0; tx < kTex; tx++) {
            float U = (tx + 0.5f) / kTex * periodU, V = (ty + 0.5f) / kTex * periodV;
            // Nearest of the two rectangular sub-lattices of the hexagon grid.
            auto local = [&](float ou, float ov, float& px, float& py, int& cx, int& cy) {
                float a = (U - ou) / 3.0f, b = (V - ov) / sq3;
                cx = (int)std::floor(a), cy = (int)std::floor(b);
                px = (a - cx - 0.5f) * 3.0f, py = (b - cy - 0.5f) * sq3;
            };
            float ax, ay, bx, by;
            int acx, acy, bcx, bcy;
            local(0, 0, ax, ay, acx, acy);
            local(1.5f, sq3 / 2, bx, by, bcx, bcy);
            bool useA = ax * ax + ay * ay < bx * bx + by * by;
            float px = useA ? ax : bx, py = useA ? ay : by;
            int cx = useA ? 2 * acx : 2 * bcx + 1, cy = useA ? acy : bcy;
            cx = ((cx % (2 * kCellsU)) + 2 * kCellsU) % (2 * kCellsU);
            cy = ((cy % kCellsV) + kCellsV) % kCellsV;
            float hexDist = std::fmax(std::fabs(py), 0.866f * std::fabs(px) + 0.5f * std::fabs(py));
            float edge = 0.866f - hexDist; // 0 on the cell border
            uint32_t hsh = (uint32_t)(cx * 73856093) ^ (uint32_t)(cy * 19349663);
            hsh ^= hsh >> 13;
            hsh *= 0x5bd1e995u;
            hsh ^= hsh >> 15;
            float cellRand = (float)(hsh & 1023) / 1023.0f;
            // Facets: light from one side of the cell, a little frost noise.
            float facet = 0.5f + 0.5f * (px * 0.6f - py * 0.8f);
            float frost = n.fbm(U * 1.3f, V * 1.3f, 3, (int)(periodU * 1.3f + 0.5f),
                                (int)(periodV * 1.3f + 0.5f));
            float band = 0.5f + 0.5f * std::sin(2 * kPi * ((float)ty / kTex) * 2.0f);
            Rgba deep = mix(rgb(10, 40, 80), rgb(40, 14, 70), band);
            Rgba lit = mix(rgb(40, 170, 200), rgb(190, 70, 210), band);
            Rgba c = mix(deep, lit, clamp01(0.25f + 0.45f * facet * cellRand + 0.4f * frost));
            float glow = 0.85f * std::exp(-edge / 0.045f) + 0.25f * std::exp(-edge / 0.2f);
            Rgba edgeCol = mix(rgb(120, 255, 230), rgb(255, 170, 240), band);
            c = mix(c, edgeCol, clamp01(glow));
            // A few cells shine on their own.
            if (cellRand > 0.9f) c = mix(c, rgb(230, 255, 255), 0.45f * smoothstep(0, 0.6f, edge));
            tex.at(tx, ty) = c;
        }
    return tex;
}

static const Picture& texture() {
    static const Picture tex = makeTexture();
    return tex;
}

static Rgba sampleTex(const Picture& tex, float u, float v) {
    // u and v lie in 0..1, so truncating after a shift by one texture is a floor.
    float x = u * kTex - 0.5f + kTex, y = v * kTex - 0.5f + kTex;
    int ix = (int)x, iy = (int)y;
    float fx = (float)ix, fy = (float)iy;
    int x0 = ix & (kTex - 1), y0 = iy & (kTex - 1);
    int x1 = (x0 + 1) & (kTex - 1), y1 = (y0 + 1) & (kTex - 1);
    float tx = x - fx, ty = y - fy;
    Rgba a = mix(tex.at(x0, y0), tex.at(x1, y0), tx);
    Rgba b = mix(tex.at(x0, y1), tex.at(x1, y1), tx);
    return mix(a, b, ty);
}

// What a sub-sample sees, by its offset from the tunnel centre: angle (0..1), depth along
// the tunnel, how much wall light reaches it and how much glow from the far end. The
// table has two samples per frame pixel in each direction and room for the centre's wander.
namespace {
struct Ray {
    float ang, depth, wall, glow;
};
const int kWander = 48;                        // pixels the centre may move from the middle
const int kRayW = 2 * (FRAME_W + 2 * kWander); // table size in half pixels
const int kRayH = 2 * (FRAME_H + 2 * kWander);
} // namespace

static std::vector<Ray> makeRays() {
    std::vector<Ray> rays((size_t)kRayW * kRayH);
    for (int j = 0; j < kRayH; j++)
        for (int i = 0; i < kRayW; i++) {
            float dx = (i - kRayW / 2 + 0.5f) * 0.5f, dy = (j - kRayH / 2 + 0.5f) * 0.5f * 1.08f;
            float r = std::sqrt(dx * dx + dy * dy);
            float light = clamp01(1.25f * std::exp(-r / 140.0f));
            float fog = std::exp(-r / 14.0f);
            rays[(size_t)j * kRayW + i] =
                Ray{std::atan2(dy, dx) / (2 * kPi) + 0.5f, 48.0f / r, light * (1 - fog),
                    fog + 0.25f * std::exp(-r / 45.0f)};
        }
    return rays;
}

Picture paintFrame(int index) {
    const Picture& tex = texture();
    static const std::vector<Ray> rays = makeRays();
    Picture out(FRAME_W, FRAME_H);
    float ph = 2 * kPi * (float)index / FRAME_COUNT;
    float cx = 34 * std::sin(ph) + 10 * std::sin(3 * ph + 1.0f);
    float cy = 22 * std::sin(2 * ph + 0.5f) + 6 * std::cos(5 * ph);
    // The centre moves in half-pixel steps, the resolution of the table.
    int ox = kRayW / 2 - (int)std::lround(2 * cx) - FRAME_W;
    int oy = kRayH / 2 - (int)std::lround(2 * cy) - FRAME_H;
    float spin = (float)index / FRAME_COUNT;   // one turn per loop
    float travel = 7.0f * index / FRAME_COUNT; // seven texture lengths per loop
    float twist = 0.06f * std::sin(ph * 2);    // the tunnel bends back and forth
    const Rgba glow = rgb(255, 236, 200);
    for (int y = 0; y < FRAME_H; y++)
        for (int x = 0; x < FRAME_W; x++) {
            Rgba acc;
            for (int s = 0; s < 4; s++) {
                const Ray& ray =
                    rays[(size_t)(oy + 2 * y + (s >> 1)) * kRayW + ox + 2 * x + (s & 1)];
                float u = ray.ang * 2.0f + spin + twist * ray.depth;
                float v = ray.depth * 0.5f + travel;
                u += 64.0f; // keeps u positive, so truncation is a floor
                Rgba c = sampleTex(tex, u - (float)(int)u, v - (float)(int)v);
                acc.r += c.r * ray.wall + glow.r * ray.glow;
                acc.g += c.g * ray.wall + glow.g * ray.glow;
                acc.b += c.b * ray.wall + glow.b * ray.glow;
            }
            out.at(x, y) = Rgba{clamp01(acc.r / 4), clamp01(acc.g / 4), clamp01(acc.b / 4), 1.0f};
        }
    return out;
}

} // namespace mk
