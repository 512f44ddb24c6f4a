// Painting toolkit of the data generator: colours, compositing of premultiplied float
// pictures, signed-distance shapes, blurs, gradient noise, TrueType text and the PNG and
// JPEG encoders. Nothing here keeps state between calls.
#include "tools/mkdata/mkdata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "stb_image_write.h"
#include "stb_truetype.h"
#include "vantel/vtmem.h"
#include "vantel/vtstream.h"

namespace mk {

// Each call steps the 64-bit state by a linear congruential step but derives the output from the
// state before the step. The top bits are xor-folded, and the result is rotated right by the top
// five bits. Because the constructor calls next() once, the first value a caller sees already
// depends on two steps.
uint32_t Rng::next() {
    uint64_t old = state;
    state = old * 6364136223846793005ULL + 1442695040888963407ULL;
    uint32_t xorshifted = (uint32_t)(((old >> 18) ^ old) >> 27);
    uint32_t rot = (uint32_t)(old >> 59);
    // The "& 31" keeps the left shift below 32 when rot is 0, where a shift by 32 would be
    // undefined; the rotation then returns xorshifted unchanged.
    return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

Rgba rgb(int r, int g, int b, float a) {
    return Rgba{r / 255.0f, g / 255.0f, b / 255.0f, a};
}

// Plain linear interpolation of all four components, alpha included. t is not clamped, so t
// outside 0..1 extrapolates; t = 0 gives x, t = 1 gives y.
Rgba mix(const Rgba& x, const Rgba& y, float t) {
    return Rgba{x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
                x.a + (y.a - x.a) * t};
}

// Only the colour is multiplied, so k = 0.5 on {1, 1, 1, 0.8} gives {0.5, 0.5, 0.5, 0.8}.
Rgba scaled(const Rgba& c, float k) {
    return Rgba{c.r * k, c.g * k, c.b * k, c.a};
}

// Divides the colour by alpha: {0.25, 0, 0, 0.5} becomes {0.5, 0, 0, 0.5}. A zero or negative
// alpha returns the input unchanged instead of dividing by zero.
Rgba straight(const Rgba& pre) {
    return pre.a > 0 ? Rgba{pre.r / pre.a, pre.g / pre.a, pre.b / pre.a, pre.a} : pre;
}

// Out-of-range coordinates read the nearest edge pixel. The plane must be at least 1x1, since
// clamping to w - 1 < 0 has no valid range.
float Plane::clampedAt(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return at(x, y);
}

// Flooring before the integer cast keeps negative coordinates correct. For x = -0.5, ix = -1 and
// tx = 0.5, and both columns clamp to 0, so the edge value repeats instead of fading.
float Plane::sample(float x, float y) const {
    float fx = std::floor(x), fy = std::floor(y);
    int ix = (int)fx, iy = (int)fy;
    float tx = x - fx, ty = y - fy;
    float a = clampedAt(ix, iy) + (clampedAt(ix + 1, iy) - clampedAt(ix, iy)) * tx;
    float b = clampedAt(ix, iy + 1) + (clampedAt(ix + 1, iy + 1) - clampedAt(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
}

// Takes a straight colour and keeps dst premultiplied. Example: opaque black dst, opaque white c
// and k = 0.25 give r = 0.25 with a = 1.
void blendOver(Rgba& dst, const Rgba& c, float k) {
    float a = c.a * k;
    // Zero or negative coverage leaves dst exactly as it was, so painting functions can return
    // transparent colours freely.
    if (a <= 0) return;
    float keep = 1.0f - a;
    dst.r = c.r * a + dst.r * keep;
    dst.g = c.g * a + dst.g * keep;
    dst.b = c.b * a + dst.b * keep;
    dst.a = a + dst.a * keep;
}

// Adds light instead of covering. Each channel, alpha included, saturates at 1, so repeated adds
// cannot exceed the 0..1 range.
void blendAdd(Rgba& dst, const Rgba& c, float k) {
    float a = c.a * k;
    if (a <= 0) return;
    dst.r = std::min(1.0f, dst.r + c.r * a);
    dst.g = std::min(1.0f, dst.g + c.g * a);
    dst.b = std::min(1.0f, dst.b + c.b * a);
    dst.a = std::min(1.0f, dst.a + a);
}

// Premultiplied "over": src colour is added unscaled and dst is kept by 1 - src alpha. Parts of
// src that fall outside dst are skipped per row and per pixel, so any offset, including a negative
// one, is allowed.
void compose(Picture& dst, const Picture& src, int x0, int y0) {
    for (int y = 0; y < src.h; y++) {
        int dy = y0 + y;
        if (dy < 0 || dy >= dst.h) continue;
        for (int x = 0; x < src.w; x++) {
            int dx = x0 + x;
            if (dx < 0 || dx >= dst.w) continue;
            const Rgba& s = src.at(x, y);
            Rgba& d = dst.at(dx, dy);
            float keep = 1.0f - s.a;
            d.r = s.r + d.r * keep;
            d.g = s.g + d.g * keep;
            d.b = s.b + d.b * keep;
            d.a = s.a + d.a * keep;
        }
    }
}

// Averages f x f blocks. Rows and columns beyond a multiple of f are dropped: a width of 10 with f
// = 4 gives width 2, and columns 8 and 9 are ignored. f must be positive.
Picture downsample(const Picture& src, int f) {
    Picture out(src.w / f, src.h / f);
    float inv = 1.0f / (float)(f * f);
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++) {
            Rgba sum;
            for (int j = 0; j < f; j++)
                for (int i = 0; i < f; i++) {
                    const Rgba& s = src.at(x * f + i, y * f + j);
                    sum.r += s.r, sum.g += s.g, sum.b += s.b, sum.a += s.a;
                }
            out.at(x, y) = Rgba{sum.r * inv, sum.g * inv, sum.b * inv, sum.a * inv};
        }
    return out;
}

// Integer scaling of the index picks source pixels: a width of 3 grown to 6 maps x = 0..5 to
// columns 0, 0, 1, 1, 2, 2.
Picture resizeNearest(const Picture& src, int w, int h) {
    Picture out(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) out.at(x, y) = src.at(x * src.w / w, y * src.h / h);
    return out;
}

float clamp01(float x) {
    return x < 0 ? 0 : (x > 1 ? 1 : x);
}

// Linear ramp across the edge: d = 0 gives 0.5, and d <= -aa/2 or d >= aa/2 gives full or no
// coverage.
float cover(float d, float aa) {
    return clamp01(0.5f - d / aa);
}

// Hermite curve 3t² - 2t³ on the clamped position of x between a and b; x = (a + b) / 2 gives
// exactly 0.5.
float smoothstep(float a, float b, float x) {
    float t = clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}

float sdCircle(float x, float y, float cx, float cy, float r) {
    return std::hypot(x - cx, y - cy) - r;
}

// Shrinks the box by radius, measures distance to that sharp box, then subtracts radius again,
// which rounds the corners. radius = 0 gives a sharp box.
float sdBox(float x, float y, float cx, float cy, float hw, float hh, float radius) {
    float qx = std::fabs(x - cx) - hw + radius, qy = std::fabs(y - cy) - hh + radius;
    float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float sdSegment(float x, float y, float ax, float ay, float bx, float by) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float t = clamp01((px * dx + py * dy) / (dx * dx + dy * dy));
    return std::hypot(px - dx * t, py - dy * t);
}

// Distance to a convex or concave polygon (even-odd inside test).
static float sdPolygon(float x, float y, const float* xy, int n) {
    // Distance is the minimum over all edges. The sign comes from an even-odd crossing count of a
    // ray towards +x. The division is reached only when yi > y differs from yj > y, so yi never
    // equals yj there.
    float d = 1e30f;
    bool inside = false;
    for (int i = 0, j = n - 1; i < n; j = i++) {
        float xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
        d = std::min(d, sdSegment(x, y, xj, yj, xi, yi));
        if (((yi > y) != (yj > y)) && (x < (xj - xi) * (y - yi) / (yj - yi) + xi)) inside = !inside;
    }
    return inside ? -d : d;
}

float sdTriangle(float x, float y, const float* xy) {
    return sdPolygon(x, y, xy, 3);
}

// Corners alternate between outer and inner radius, half a point apart (π / points), starting
// straight up in y-down space and then turned by turn. points is capped at 12, so at most 24
// corners fill xy[48].
float sdStar(float x, float y, float cx, float cy, float ro, float ri, int points, float turn) {
    float xy[2 * 24];
    int n = std::min(points, 12) * 2;
    for (int i = 0; i < n; i++) {
        float ang = turn + (float)M_PI * (float)i / (float)(n / 2) - (float)M_PI / 2;
        float r = (i & 1) ? ri : ro;
        xy[2 * i] = cx + r * std::cos(ang);
        xy[2 * i + 1] = cy + r * std::sin(ang);
    }
    return sdPolygon(x, y, xy, n);
}

// The first corner lies on the +x axis, so the hexagon has flat top and bottom sides.
float sdHexagon(float x, float y, float cx, float cy, float r) {
    float xy[12];
    for (int i = 0; i < 6; i++) {
        float ang = (float)M_PI / 3 * (float)i;
        xy[2 * i] = cx + r * std::cos(ang);
        xy[2 * i + 1] = cy + r * std::sin(ang);
    }
    return sdPolygon(x, y, xy, 6);
}

// One running-sum box blur pass along a line of n values with the given stride.
static void boxLine(float* v, int n, int stride, int radius, std::vector<float>& tmp) {
    // The line is copied to tmp first because results are written back into v while later outputs
    // still need the original values. Reads past either end repeat the end value.
    tmp.resize(n);
    for (int i = 0; i < n; i++) tmp[i] = v[(size_t)i * stride];
    float sum = 0;
    // Initial window around index 0. With radius 1 over [a, b, c], the sum is a + a + b.
    for (int i = -radius; i <= radius; i++) sum += tmp[std::clamp(i, 0, n - 1)];
    float inv = 1.0f / (float)(2 * radius + 1);
    for (int i = 0; i < n; i++) {
        v[(size_t)i * stride] = sum * inv;
        // Slides the window to i + 1: adds the entering value and removes the leaving one, both
        // clamped to the line. The cost is constant per pixel whatever the radius.
        sum += tmp[std::min(i + radius + 1, n - 1)] - tmp[std::max(i - radius, 0)];
    }
}

// Each of the three passes blurs all rows and then all columns. A zero or negative radius returns
// without touching the plane.
void blur(Plane& p, int radius) {
    if (radius <= 0) return;
    std::vector<float> tmp;
    for (int pass = 0; pass < 3; pass++) {
        for (int y = 0; y < p.h; y++) boxLine(&p.v[(size_t)y * p.w], p.w, 1, radius, tmp);
        for (int x = 0; x < p.w; x++) boxLine(&p.v[x], p.h, p.w, radius, tmp);
    }
}

// Splits the picture into four planes, blurs them alike, and rejoins them. Because colour is
// premultiplied, alpha and colour blur together.
void blur(Picture& p, int radius) {
    Plane ch[4] = {Plane(p.w, p.h), Plane(p.w, p.h), Plane(p.w, p.h), Plane(p.w, p.h)};
    for (size_t i = 0; i < p.px.size(); i++) {
        ch[0].v[i] = p.px[i].r, ch[1].v[i] = p.px[i].g;
        ch[2].v[i] = p.px[i].b, ch[3].v[i] = p.px[i].a;
    }
    for (Plane& c : ch) blur(c, radius);
    for (size_t i = 0; i < p.px.size(); i++)
        p.px[i] = Rgba{ch[0].v[i], ch[1].v[i], ch[2].v[i], ch[3].v[i]};
}

// z uniform in -1..1 with a uniform angle spreads the gradients evenly over the unit sphere. The
// permutation is shuffled after all gradients are drawn, so the draw order fixes both.
Noise::Noise(uint64_t start) {
    Rng rng(start);
    for (int i = 0; i < 256; i++) {
        perm[i] = i;
        // Unit gradients spread over a sphere; the 2-D noise uses their first two components.
        float z = rng.range(-1, 1), ang = rng.range(0, 2 * (float)M_PI);
        float r = std::sqrt(1 - z * z);
        grad[i][0] = r * std::cos(ang);
        grad[i][1] = r * std::sin(ang);
        grad[i][2] = z;
        float len2 = std::hypot(grad[i][0], grad[i][1]);
        // When the first two components are short, they are replaced by a unit direction. The
        // third component stays, so such a gradient is longer than 1 in 3-D.
        if (len2 < 0.3f) { // keep the 2-D gradients from vanishing
            grad[i][0] = std::cos(ang);
            grad[i][1] = std::sin(ang);
        }
    }
    // Fisher-Yates shuffle; below(i + 1) returns 0..i. Copying the table to 256..511 lets
    // perm[perm[a] + b] with a, b <= 255 index without masking.
    for (int i = 255; i > 0; i--) std::swap(perm[i], perm[rng.below(i + 1)]);
    for (int i = 0; i < 256; i++) perm[256 + i] = perm[i];
}

// Non-negative modulo, then a mask to the 256-entry tables: with period 24, c = -1 becomes 23.
// With period 0 only the mask applies, so -1 becomes 255.
static inline int wrapCell(int c, int period) {
    if (period > 0) {
        c %= period;
        if (c < 0) c += period;
    }
    return c & 255;
}

// Quintic 6t⁵ - 15t⁴ + 10t³. Its first and second derivatives vanish at 0 and 1, so cell borders
// leave no visible crease.
static inline float fade(float t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

// Each corner contributes its gradient dotted with the offset to that corner, so the noise is 0 at
// every lattice point. The four corners are blended by faded x, then faded y.
float Noise::at(float x, float y, int px, int py) const {
    float fx = std::floor(x), fy = std::floor(y);
    int ix = (int)fx, iy = (int)fy;
    float rx = x - fx, ry = y - fy;
    int x0 = wrapCell(ix, px), x1 = wrapCell(ix + 1, px);
    int y0 = wrapCell(iy, py), y1 = wrapCell(iy + 1, py);
    auto dot = [&](int cx, int cy, float dx, float dy) {
        const float* g = grad[perm[perm[cx] + cy]];
        return g[0] * dx + g[1] * dy;
    };
    float sx = fade(rx), sy = fade(ry);
    float a = dot(x0, y0, rx, ry) + sx * (dot(x1, y0, rx - 1, ry) - dot(x0, y0, rx, ry));
    float b =
        dot(x0, y1, rx, ry - 1) + sx * (dot(x1, y1, rx - 1, ry - 1) - dot(x0, y1, rx, ry - 1));
    return a + sy * (b - a);
}

// Bit 0 of k picks x0 or x1, bit 1 picks y, and bit 2 picks z. The eight corners are blended along
// x, then y, then z.
float Noise::at(float x, float y, float z, int px, int py, int pz) const {
    float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    int ix = (int)fx, iy = (int)fy, iz = (int)fz;
    float rx = x - fx, ry = y - fy, rz = z - fz;
    int xs[2] = {wrapCell(ix, px), wrapCell(ix + 1, px)};
    int ys[2] = {wrapCell(iy, py), wrapCell(iy + 1, py)};
    int zs[2] = {wrapCell(iz, pz), wrapCell(iz + 1, pz)};
    float corner[8];
    for (int k = 0; k < 8; k++) {
        int i = k & 1, j = (k >> 1) & 1, l = k >> 2;
        const float* g = grad[perm[perm[perm[xs[i]] + ys[j]] + zs[l]]];
        corner[k] = g[0] * (rx - i) + g[1] * (ry - j) + g[2] * (rz - l);
    }
    float sx = fade(rx), sy = fade(ry), sz = fade(rz);
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    float a = lerp(lerp(corner[0], corner[1], sx), lerp(corner[2], corner[3], sx), sy);
    float b = lerp(lerp(corner[4], corner[5], sx), lerp(corner[6], corner[7], sx), sy);
    return lerp(a, b, sz);
}

// Each octave doubles the coordinates and the periods and halves the amplitude, so a period of p
// cells at octave 0 still wraps at the same place in every octave. Amplitudes 0.5, 0.25 and so on
// sum to below 1.
float Noise::fbm(float x, float y, int octaves, int px, int py) const {
    float sum = 0, amp = 0.5f;
    for (int i = 0; i < octaves; i++) {
        sum += amp * at(x, y, px, py);
        x *= 2, y *= 2, px *= 2, py *= 2, amp *= 0.5f;
    }
    return sum;
}

// info is either null or the object allocated in load; deleting null does nothing.
Font::~Font() {
    delete (stbtt_fontinfo*)info;
}

// stbtt_fontinfo keeps a pointer into its font data, which here is the vector file. file must not
// be resized or reassigned while info is in use.
bool Font::load(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    int e = vtFileReadAll(f, &data, &size);
    fclose(f);
    if (!e) file.assign(data, data + size);
    vtFree(data);
    // A nonzero read result or an empty file both fail before any font parsing.
    if (e || size == 0) return false;
    stbtt_fontinfo* fi = new stbtt_fontinfo;
    if (!stbtt_InitFont(fi, file.data(), stbtt_GetFontOffsetForIndex(file.data(), 0))) {
        delete fi;
        return false;
    }
    info = fi;
    return true;
}

// Code points of a UTF-8 text (the pictures use only well-formed texts).
static std::vector<int> codePoints(const std::string& text) {
    std::vector<int> cps;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = (unsigned char)text[i];
        // Byte count from the lead byte: below 0x80 is one byte, 110xxxxx is two, 1110xxxx is
        // three, and anything else is four. 0x3f >> n keeps the lead's payload bits. "°" (C2 B0)
        // gives n = 1, cp = 0x02, then 0xB0.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
        int cp = n == 0 ? c : c & (0x3f >> n);
        // A sequence cut off by the end of the string stops early and yields the bits gathered so
        // far.
        for (int k = 1; k <= n && i + k < text.size(); k++)
            cp = (cp << 6) | ((unsigned char)text[i + k] & 0x3f);
        cps.push_back(cp);
        i += (size_t)n + 1;
    }
    return cps;
}

Plane textMask(const Font& font, const std::string& text, float pixelHeight, float tracking,
               int margin) {
    const stbtt_fontinfo* fi = (const stbtt_fontinfo*)font.info;
    std::vector<int> cps = codePoints(text);
    float scale = stbtt_ScaleForPixelHeight(fi, pixelHeight);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(fi, &ascent, &descent, &gap);
    float base = (float)ascent * scale;
    auto advance = [&](size_t i) {
        int adv, lsb;
        stbtt_GetCodepointHMetrics(fi, cps[i], &adv, &lsb);
        float a = (float)adv * scale + tracking;
        if (i + 1 < cps.size())
            a += scale * (float)stbtt_GetCodepointKernAdvance(fi, cps[i], cps[i + 1]);
        return a;
    };
    float penEnd = 0;
    for (size_t i = 0; i < cps.size(); i++) penEnd += advance(i);
    // The summed advances include tracking after the last glyph, which is subtracted here. The
    // extra 2 pixels leave room for glyph overhang.
    int w = (int)std::ceil(penEnd - tracking) + 2 * margin + 2;
    int h = (int)std::ceil((float)(ascent - descent) * scale) + 2 * margin;
    Plane out(w, h);
    float pen = (float)margin;
    for (size_t i = 0; i < cps.size(); i++) {
        int x0, y0, x1, y1;
        float shift = pen - std::floor(pen);
        // The fractional pen position goes to stb_truetype as a subpixel shift, and the integer
        // part is added through ox. Glyphs therefore land at exact fractional positions. y0 is
        // negative above the baseline.
        stbtt_GetCodepointBitmapBoxSubpixel(fi, cps[i], scale, scale, shift, 0, &x0, &y0, &x1, &y1);
        int gw = x1 - x0, gh = y1 - y0;
        if (gw > 0 && gh > 0) {
            std::vector<unsigned char> bmp((size_t)gw * gh);
            stbtt_MakeCodepointBitmapSubpixel(fi, bmp.data(), gw, gh, gw, scale, scale, shift, 0,
                                              cps[i]);
            int ox = (int)std::floor(pen) + x0, oy = margin + (int)std::lround(base) + y0;
            for (int y = 0; y < gh; y++)
                for (int x = 0; x < gw; x++) {
                    int tx = ox + x, ty = oy + y;
                    if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
                    float c = bmp[(size_t)y * gw + x] / 255.0f;
                    // max, not a sum, so kerned glyphs that overlap never exceed full coverage.
                    out.at(tx, ty) = std::max(out.at(tx, ty), c);
                }
        }
        pen += advance(i);
    }
    return out;
}

// Stops at the first font that fails and names its path on stderr.
bool loadFonts(Fonts& fonts) {
    if (!fonts.sans.load(VT_FONT_SANS_BOLD)) {
        fprintf(stderr, "mkdata: cannot read the font %s\n", VT_FONT_SANS_BOLD);
        return false;
    }
    if (!fonts.serif.load(VT_FONT_SERIF_BOLD)) {
        fprintf(stderr, "mkdata: cannot read the font %s\n", VT_FONT_SERIF_BOLD);
        return false;
    }
    return true;
}

// Rounds rather than truncates: 0.5 becomes 127.5, which becomes 128.
static uint8_t toByte(float v) {
    return (uint8_t)std::lround(clamp01(v) * 255.0f);
}

Image8 toRgba8(const Picture& p) {
    Image8 img{p.w, p.h, 4, std::vector<uint8_t>((size_t)p.w * p.h * 4)};
    for (size_t i = 0; i < p.px.size(); i++) {
        const Rgba& c = p.px[i];
        float a = clamp01(c.a);
        uint8_t* o = &img.px[i * 4];
        // Alpha below 1/512 would round to byte 0 anyway. The whole pixel is zeroed instead of
        // dividing colour by a tiny alpha.
        if (a < 1.0f / 512) {
            o[0] = o[1] = o[2] = o[3] = 0;
            continue;
        }
        // Un-premultiplies: {0.25, 0, 0, 0.5} becomes 128, 0, 0, 128.
        o[0] = toByte(c.r / a);
        o[1] = toByte(c.g / a);
        o[2] = toByte(c.b / a);
        o[3] = toByte(a);
    }
    return img;
}

Image8 toRgb8(const Picture& p) {
    Image8 img{p.w, p.h, 3, std::vector<uint8_t>((size_t)p.w * p.h * 3)};
    for (size_t i = 0; i < p.px.size(); i++) {
        // Premultiplied colour written as-is is the colour over black.
        img.px[i * 3 + 0] = toByte(p.px[i].r);
        img.px[i * 3 + 1] = toByte(p.px[i].g);
        img.px[i * 3 + 2] = toByte(p.px[i].b);
    }
    return img;
}

Image8 toGrey8(const Plane& p) {
    Image8 img{p.w, p.h, 1, std::vector<uint8_t>(p.v.size())};
    for (size_t i = 0; i < p.v.size(); i++) img.px[i] = toByte(p.v[i]);
    return img;
}

// stb calls this as often as it likes, and each chunk is appended to the vector passed as context.
static void appendBytes(void* context, void* data, int size) {
    auto* out = (std::vector<uint8_t>*)context;
    out->insert(out->end(), (const uint8_t*)data, (const uint8_t*)data + size);
}

std::vector<uint8_t> encodePng(const Image8& img) {
    std::vector<uint8_t> out;
    // Rows are packed, so the stride is width times channels.
    stbi_write_png_to_func(appendBytes, &out, img.w, img.h, img.channels, img.px.data(),
                           img.w * img.channels);
    return out;
}

std::vector<uint8_t> encodeJpeg(const Image8& img, int quality) {
    std::vector<uint8_t> out;
    stbi_write_jpg_to_func(appendBytes, &out, img.w, img.h, img.channels, img.px.data(), quality);
    return out;
}

} // namespace mk
