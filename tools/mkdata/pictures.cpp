// The still pictures of the demo: the height map, the aurora sky behind the logo, the two
// logo layers, the viewfinder overlay of the noise landscape, the greetings, the canvas,
// the flash and the ten stickers that fly onto the canvas. All RGBA pictures share one
// format (8-bit RGBA) because the scenes look their blitters up from one of them.
#include <algorithm>
#include <cmath>
#include <functional>

#include "tools/mkdata/mkdata.h"

namespace mk {

static const float kPi = 3.14159265358979f;

const Stamp stampTable[10] = {
    {"g4014.png", 41, 173},  {"g4026.png", 101, 200}, {"g4020.png", 167, 177},
    {"g4032.png", 123, 218}, {"g4038.png", 65, 309},  {"g4062.png", 387, 80},
    {"g4068.png", 407, 52},  {"g4056.png", 400, 160}, {"g4044.png", 370, 270},
    {"g4050.png", 436, 331},
};

// Calls f(x, y) at each pixel centre of the rectangle and lays the returned straight colour
// (its alpha is the coverage) over the picture.
static void paintRect(Picture& p, int x0, int y0, int x1, int y1,
                      const std::function<Rgba(float, float)>& f) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, p.w), y1 = std::min(y1, p.h);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) blendOver(p.at(x, y), f(x + 0.5f, y + 0.5f), 1.0f);
}

static void paintAll(Picture& p, const std::function<Rgba(float, float)>& f) {
    paintRect(p, 0, 0, p.w, p.h, f);
}

static Rgba withAlpha(Rgba c, float a) {
    c.a *= a;
    return c;
}

// A text block with a fill, an outline, a glow and a drop shadow. The mask's top-left
// corner goes to (x, y); fill(u, v) gets coordinates 0..1 over the mask.
struct TextStyle {
    std::function<Rgba(float, float)> fill;
    Rgba outline = rgb(0, 0, 0, 0);
    int outlineRadius = 0;
    Rgba glow = rgb(0, 0, 0, 0);
    int glowRadius = 0;
    Rgba shadow = rgb(0, 0, 0, 0);
    int shadowDx = 0, shadowDy = 0, shadowRadius = 0;
};

static void paintText(Picture& p, const Plane& mask, int x, int y, const TextStyle& st) {
    auto layer = [&](const Plane& m, int dx, int dy, const std::function<Rgba(int, int)>& col) {
        for (int j = 0; j < m.h; j++)
            for (int i = 0; i < m.w; i++) {
                int px = x + i + dx, py = y + j + dy;
                if (px < 0 || py < 0 || px >= p.w || py >= p.h) continue;
                float k = m.at(i, j);
                if (k > 0) blendOver(p.at(px, py), col(i, j), k);
            }
    };
    if (st.shadow.a > 0) {
        Plane s = mask;
        blur(s, st.shadowRadius);
        layer(s, st.shadowDx, st.shadowDy, [&](int, int) { return st.shadow; });
    }
    if (st.glow.a > 0) {
        Plane g = mask;
        blur(g, st.glowRadius);
        for (float& v : g.v) v = clamp01(v * 2.2f);
        layer(g, 0, 0, [&](int, int) { return st.glow; });
    }
    if (st.outline.a > 0) {
        Plane o = mask;
        blur(o, st.outlineRadius);
        for (float& v : o.v) v = smoothstep(0.03f, 0.22f, v);
        layer(o, 0, 0, [&](int, int) { return st.outline; });
    }
    layer(mask, 0, 0, [&](int i, int j) {
        return st.fill((i + 0.5f) / (float)mask.w, (j + 0.5f) / (float)mask.h);
    });
}

// Height of a mountain ridge at x: a sum of noise octaves.
static float ridge(const Noise& n, float x, float base, float amp, float freq) {
    float v = n.fbm(x * freq, 3.7f, 5);
    return base - amp * (0.5f + v * 1.6f);
}

// ---------------------------------------------------------------------------------------
// logobg.png: a night sky with aurora curtains, stars and two mountain ranges.

static Picture paintSky() {
    Picture p(640, 480);
    Noise n(11), n2(12);
    Rng rng(13);
    paintAll(p, [](float, float y) {
        float t = y / 480.0f;
        Rgba top = rgb(4, 6, 22), mid = rgb(14, 18, 56), low = rgb(62, 36, 88);
        return t < 0.5f ? mix(top, mid, t / 0.5f) : mix(mid, low, smoothstep(0.5f, 0.75f, t));
    });
    // Stars, thinning out towards the horizon.
    for (int i = 0; i < 420; i++) {
        float sx = rng.range(0, 640), sy = rng.range(0, 330);
        float b = rng.unit();
        b = b * b * (1.0f - sy / 380.0f);
        float r = 0.6f + 1.4f * b;
        Rgba c = mix(rgb(180, 200, 255), rgb(255, 240, 220), rng.unit());
        paintRect(p, (int)(sx - 4), (int)(sy - 4), (int)(sx + 5), (int)(sy + 5),
                  [&](float x, float y) {
                      float d = std::hypot(x - sx, y - sy);
                      return withAlpha(c, std::min(1.0f, b * 1.8f) * std::exp(-d * d / (r * r)));
                  });
    }
    // Aurora: curtains hang from a wavy lower edge and fade upwards; their colour goes
    // from green at the edge to violet at the top. Added light, not paint.
    for (int band = 0; band < 2; band++) {
        float base = band == 0 ? 200.0f : 150.0f, amp = band == 0 ? 46.0f : 30.0f;
        float strength = band == 0 ? 1.0f : 0.55f;
        for (int y = 0; y < 360; y++)
            for (int x = 0; x < 640; x++) {
                float fx = (float)x;
                float edge = base + amp * std::sin(fx / 97.0f + band * 2.1f) +
                             22.0f * n.fbm(fx / 140.0f, band * 5.0f + 0.5f, 3);
                float above = edge - (float)y; // > 0 above the lower edge
                if (above < -12) continue;
                float rays = 0.55f + 0.9f * n2.fbm(fx / 9.0f, band * 3.0f + y / 260.0f, 3);
                rays = clamp01(rays) * (0.6f + 0.4f * std::sin(fx / 31.0f + band));
                float prof = above < 0 ? std::exp(-above * above / 18.0f)
                                       : std::exp(-above / (70.0f + 40.0f * band));
                float k = strength * prof * rays * smoothstep(0, 120, fx + 60) *
                          smoothstep(0, 140, 700 - fx);
                float t = clamp01(above / 150.0f);
                Rgba c = t < 0.4f ? mix(rgb(110, 255, 170), rgb(40, 210, 200), t / 0.4f)
                                  : mix(rgb(40, 210, 200), rgb(170, 70, 255), (t - 0.4f) / 0.6f);
                blendAdd(p.at(x, y), c, 0.75f * k);
            }
    }
    // A pale moon with a halo.
    paintAll(p, [](float x, float y) {
        float d = std::hypot(x - 522, y - 74);
        float halo = 0.28f * std::exp(-d / 38.0f);
        float disc = cover(d - 17.0f, 1.2f);
        return withAlpha(rgb(235, 238, 255), std::min(1.0f, halo + disc));
    });
    // Far range with haze, near range dark with snow on the ridges lit by the aurora. Below
    // its ridge line a range darkens with depth, and snow fades down from the ridge.
    struct Range {
        float depthSpan;
        Rgba top, deep;
        float snowFall, snowAmount;
        Rgba snow;
    };
    const Range farRange = {90.0f, rgb(52, 44, 96), rgb(20, 20, 46),
                            5.0f,  0.55f,           rgb(170, 200, 230)};
    const Range nearRange = {60.0f, rgb(22, 26, 50), rgb(7, 9, 20), 3.5f, 0.7f, rgb(150, 230, 220)};
    auto paintRange = [](Rgba& px, float fy, float ridgeY, const Range& r) {
        if (!(fy > ridgeY - 1)) return;
        float k = clamp01(fy - ridgeY + 0.5f);
        float depth = clamp01((fy - ridgeY) / r.depthSpan);
        Rgba c = mix(r.top, r.deep, depth);
        float snow = std::exp(-(fy - ridgeY) / r.snowFall) * r.snowAmount;
        blendOver(px, mix(c, r.snow, snow), k);
    };
    for (int x = 0; x < 640; x++) {
        float far = ridge(n, (float)x, 352, 56, 1 / 110.0f);
        float nearTop = ridge(n2, (float)x + 900, 418, 70, 1 / 150.0f);
        for (int y = 0; y < 480; y++) {
            float fy = y + 0.5f;
            paintRange(p.at(x, y), fy, far, farRange);
            paintRange(p.at(x, y), fy, nearTop, nearRange);
        }
    }
    return p;
}

// ---------------------------------------------------------------------------------------
// logolayer1.png: the title with its subtitle; logolayer2.png: a forest in front and snow.

static Picture paintTitleLayer(const Fonts& fonts) {
    Picture p(640, 480);
    Plane title = textMask(fonts.sans, "SOLVENMARK", 80, 5, 18);
    TextStyle st;
    st.fill = [](float, float v) {
        Rgba top = rgb(255, 255, 255), midc = rgb(150, 235, 255), bot = rgb(40, 110, 220);
        Rgba c = v < 0.52f ? mix(top, midc, v / 0.52f) : mix(midc, bot, (v - 0.52f) / 0.48f);
        if (std::fabs(v - 0.52f) < 0.012f) c = mix(c, rgb(255, 255, 255), 0.8f);
        return c;
    };
    st.outline = rgb(6, 10, 40);
    st.outlineRadius = 2;
    st.glow = rgb(60, 220, 255, 0.55f);
    st.glowRadius = 9;
    st.shadow = rgb(0, 0, 10, 0.7f);
    st.shadowDx = 5, st.shadowDy = 7, st.shadowRadius = 4;
    // The scene grows the layer away from its lower right corner, so the title sits a
    // little right of the middle to stay in view longer.
    const int cx = 342;
    int tx = cx - title.w / 2, ty = 265 - title.h / 2;
    paintText(p, title, tx, ty, st);

    Plane sub = textMask(fonts.sans, "SIXTY SECONDS UNDER THE NORTHERN LIGHTS", 17, 3.5f, 6);
    TextStyle ss;
    ss.fill = [](float, float) { return rgb(255, 214, 150); };
    ss.outline = rgb(10, 8, 30, 0.9f);
    ss.outlineRadius = 1;
    ss.shadow = rgb(0, 0, 0, 0.6f);
    ss.shadowDx = 2, ss.shadowDy = 2, ss.shadowRadius = 1;
    int sy = ty + title.h - 4;
    paintText(p, sub, cx - sub.w / 2, sy, ss);
    // Thin rules on both sides of the subtitle.
    float ry = sy + sub.h / 2.0f;
    float left = cx - sub.w / 2.0f, right = left + sub.w;
    paintAll(p, [&](float x, float y) {
        float d1 = sdSegment(x, y, left - 90, ry, left - 8, ry);
        float d2 = sdSegment(x, y, right + 8, ry, right + 90, ry);
        float d = std::min(d1, d2) - 0.8f;
        float fadeEnds =
            std::min(smoothstep(left - 90, left - 40, x) + (x > cx ? 1.0f : 0.0f), 1.0f) *
            std::min(smoothstep(right + 90, right + 40, x) + (x < cx ? 1.0f : 0.0f), 1.0f);
        return withAlpha(rgb(255, 214, 150), cover(d) * fadeEnds);
    });
    return p;
}

// One pine tree: stacked triangles whose width grows towards the ground.
static float sdPine(float x, float y, float cx, float ground, float h, float w) {
    float d = 1e9f;
    int tiers = 5;
    for (int i = 0; i < tiers; i++) {
        float t0 = (float)i / tiers;
        float top = ground - h + t0 * h * 0.78f;
        float bottom = top + h * 0.34f;
        float half = w * (0.25f + 0.75f * (float)(i + 1) / tiers) * 0.5f;
        float tri[6] = {cx, top, cx - half, bottom, cx + half, bottom};
        d = std::min(d, sdTriangle(x, y, tri));
    }
    d = std::min(d, sdBox(x, y, cx, ground - h * 0.06f, w * 0.05f, h * 0.08f, 0));
    return d;
}

static Picture paintForestLayer() {
    Picture p(640, 480);
    Rng rng(21);
    Noise n(22);
    // Snow flakes over the whole layer.
    for (int i = 0; i < 260; i++) {
        float sx = rng.range(0, 640), sy = rng.range(0, 440), r = rng.range(0.7f, 2.4f);
        float a = rng.range(0.35f, 0.85f);
        paintRect(p, (int)(sx - 6), (int)(sy - 6), (int)(sx + 7), (int)(sy + 7),
                  [&](float x, float y) {
                      float d = std::hypot(x - sx, y - sy);
                      return withAlpha(rgb(235, 245, 255),
                                       a * (cover(d - r) * 0.8f + 0.25f * std::exp(-d / r)));
                  });
    }
    // A ground line and two rows of pines, the back row lighter.
    for (int row = 0; row < 2; row++) {
        float ground = row == 0 ? 446.0f : 470.0f;
        Rgba body = row == 0 ? rgb(16, 24, 44) : rgb(6, 9, 18);
        Rgba rim = row == 0 ? rgb(90, 220, 210, 0.8f) : rgb(120, 255, 210, 0.9f);
        float x = rng.range(-30, 0);
        while (x < 670) {
            float h = (row == 0 ? rng.range(50, 95) : rng.range(70, 140)) *
                      (0.75f + 0.5f * clamp01(std::fabs(x - 320) / 320.0f));
            float w = h * rng.range(0.42f, 0.55f);
            float cx = x;
            int x0 = (int)(cx - w), x1 = (int)(cx + w) + 1;
            paintRect(p, x0, (int)(ground - h - 2), x1, 480, [&](float px, float py) {
                float d = sdPine(px, py, cx, ground, h, w);
                // Light from the sky catches the upper left edges.
                float edge = std::exp(-std::max(-d, 0.0f) / 1.6f) * clamp01((cx - px) / w + 0.6f);
                Rgba c = mix(body, rim, 0.55f * edge * rim.a);
                c.a = cover(d, 1.0f);
                return c;
            });
            x += w * rng.range(0.55f, 1.0f);
        }
        paintRect(p, 0, (int)ground - 12, 640, 480, [&](float px, float py) {
            float g = ground - 4 + 5 * n.at(px / 40.0f, row * 3.0f);
            Rgba c = body;
            c.a = cover(g - py);
            return c;
        });
    }
    return p;
}

// ---------------------------------------------------------------------------------------
// gay.png: a camcorder viewfinder over the grey landscape: vignette, a faint colour wash,
// corner brackets, a centre mark, "REC", co-ordinates and a small sun-over-mountain emblem.

static void paintEmblem(Picture& p, float cx, float cy, float r, Rgba ring, Rgba fill) {
    paintRect(p, (int)(cx - r - 3), (int)(cy - r - 3), (int)(cx + r + 4), (int)(cy + r + 4),
              [&](float x, float y) {
                  float dRing = std::fabs(sdCircle(x, y, cx, cy, r - 1.5f)) - 1.5f;
                  float sun = sdCircle(x, y, cx, cy - r * 0.12f, r * 0.36f);
                  float tri[6] = {cx - r * 0.78f, cy + r * 0.5f, cx - r * 0.1f,
                                  cy - r * 0.18f, cx + r * 0.6f, cy + r * 0.5f};
                  float tri2[6] = {cx - r * 0.1f,  cy + r * 0.5f,  cx + r * 0.38f,
                                   cy + r * 0.02f, cx + r * 0.86f, cy + r * 0.5f};
                  float mountain = std::min(sdTriangle(x, y, tri), sdTriangle(x, y, tri2));
                  float inside = sdCircle(x, y, cx, cy, r - 3.5f);
                  Rgba pre{0, 0, 0, 0};
                  blendOver(pre, ring, cover(dRing));
                  if (inside < 0) {
                      blendOver(pre, fill, cover(sun) * cover(-(mountain - 1.5f)));
                      blendOver(pre, ring, cover(mountain) * cover(inside));
                  }
                  return straight(pre);
              });
}

static Picture paintViewfinder(const Fonts& fonts) {
    Picture p(640, 480);
    // Vignette and a cool-to-warm colour wash towards the edges; the middle stays clear.
    paintAll(p, [](float x, float y) {
        float dx = (x - 320) / 360.0f, dy = (y - 240) / 290.0f;
        float dist = std::sqrt(dx * dx + dy * dy);
        float v = smoothstep(0.55f, 1.25f, dist);
        Rgba wash = mix(rgb(30, 160, 200), rgb(200, 60, 170), y / 480.0f);
        Rgba pre{0, 0, 0, 0};
        blendOver(pre, wash, 0.2f * smoothstep(0.3f, 0.8f, dist));
        blendOver(pre, rgb(2, 4, 16), 0.72f * v);
        return straight(pre);
    });
    Rgba ink = rgb(235, 248, 255);
    // Corner brackets.
    const float inset = 26, len = 46;
    paintAll(p, [&](float x, float y) {
        float d = 1e9f;
        for (int k = 0; k < 4; k++) {
            float cx = (k & 1) ? 640 - inset : inset, cy = (k & 2) ? 480 - inset : inset;
            float sx = (k & 1) ? -1.0f : 1.0f, sy = (k & 2) ? -1.0f : 1.0f;
            d = std::min(d, sdSegment(x, y, cx, cy, cx + sx * len, cy));
            d = std::min(d, sdSegment(x, y, cx, cy, cx, cy + sy * len));
        }
        float line = cover(d - 1.6f), glow = 0.35f * std::exp(-d / 3.0f);
        return withAlpha(ink, std::min(1.0f, line + glow));
    });
    // Centre mark: a broken circle and a small cross.
    paintRect(p, 280, 200, 360, 280, [&](float x, float y) {
        float r = std::hypot(x - 320, y - 240);
        float ang = std::atan2(y - 240, x - 320);
        float gaps = std::fabs(std::sin(2 * ang)) > 0.28f ? 1.0f : 0.0f;
        float ring = cover(std::fabs(r - 22) - 0.9f) * gaps;
        float cross =
            std::min(sdSegment(x, y, 312, 240, 328, 240), sdSegment(x, y, 320, 232, 320, 248));
        return withAlpha(ink, 0.7f * std::max(ring, cover(cross - 0.7f)));
    });
    // "REC" with a red dot.
    paintRect(p, 40, 40, 70, 70, [&](float x, float y) {
        float d = sdCircle(x, y, 55, 55, 7);
        return withAlpha(rgb(255, 50, 60),
                         std::min(1.0f, cover(d) + 0.5f * std::exp(-std::max(d, 0.0f) / 3)));
    });
    TextStyle st;
    st.fill = [&](float, float) { return ink; };
    st.shadow = rgb(0, 0, 0, 0.6f);
    st.shadowDx = 1, st.shadowDy = 2, st.shadowRadius = 1;
    Plane rec = textMask(fonts.sans, "REC", 20, 1.5f, 4);
    paintText(p, rec, 68, 55 - rec.h / 2, st);
    Plane coord = textMask(fonts.sans,
                           "N 69\xC2\xB0"
                           "39'  E 18\xC2\xB0"
                           "57'",
                           14, 1.2f, 4);
    paintText(p, coord, 40, 480 - 40 - coord.h, st);
    Plane cam = textMask(fonts.sans, "CAM 3  \xE2\x80\xA2  AUTO", 14, 1.2f, 4);
    paintText(p, cam, 640 - 40 - cam.w, 55 - cam.h / 2, st);
    // Emblem and name at the lower right.
    Plane name = textMask(fonts.sans, "SOLVENMARK", 18, 3, 4);
    int nx = 640 - 44 - name.w, ny = 480 - 44 - name.h + 4;
    TextStyle ns = st;
    ns.fill = [](float, float v) { return mix(rgb(255, 230, 170), rgb(255, 160, 90), v); };
    paintText(p, name, nx, ny, ns);
    paintEmblem(p, (float)nx - 20, (float)ny + name.h / 2.0f, 15, rgb(255, 214, 150),
                rgb(255, 140, 70));
    return p;
}

// ---------------------------------------------------------------------------------------
// greetings.png: names around a centre word. The scene zooms into the centre, so the
// names leave the screen one ring after the other and the centre stays.

static Picture paintGreetings(const Fonts& fonts) {
    Picture p(640, 480);
    const char* names[] = {
        "Polar Static", "Halcyon Drift", "Kvasir Labs",  "Moir\xC3\xA9 Crew",
        "Nordlicht",    "Cobalt Echo",   "Tundra Bytes", "Lumen",
        "Sine Society", "Pixel Foundry", "Frostbyte",    "Aurora Unit",
    };
    // Title in the centre: it is what stays on screen at the end.
    Plane title = textMask(fonts.sans, "GREETINGS", 40, 3.5f, 14);
    TextStyle ts;
    ts.fill = [](float, float v) {
        return v < 0.5f ? mix(rgb(255, 245, 200), rgb(255, 180, 80), v * 2)
                        : mix(rgb(255, 180, 80), rgb(255, 90, 140), (v - 0.5f) * 2);
    };
    ts.outline = rgb(20, 6, 30);
    ts.outlineRadius = 2;
    ts.glow = rgb(255, 120, 80, 0.5f);
    ts.glowRadius = 8;
    ts.shadow = rgb(0, 0, 0, 0.6f);
    ts.shadowDx = 3, ts.shadowDy = 4, ts.shadowRadius = 3;
    paintText(p, title, 320 - title.w / 2, 236 - title.h / 2, ts);
    Plane from = textMask(fonts.sans, "the Solvenmark crew sends", 15, 1.5f, 6);
    TextStyle fs;
    fs.fill = [](float, float) { return rgb(200, 240, 255); };
    fs.outline = rgb(5, 10, 30, 0.9f);
    fs.outlineRadius = 1;
    paintText(p, from, 320 - from.w / 2, 236 - title.h / 2 - from.h + 14, fs);

    TextStyle nst;
    nst.fill = [](float, float v) { return mix(rgb(240, 252, 255), rgb(140, 220, 255), v); };
    nst.outline = rgb(4, 10, 34);
    nst.outlineRadius = 2;
    nst.shadow = rgb(0, 0, 0, 0.55f);
    nst.shadowDx = 2, nst.shadowDy = 3, nst.shadowRadius = 2;
    // Three rows above and three below, two names each, spreading out with distance.
    // The inner rows lie just outside what stays on screen at the end of the zoom.
    const float rowY[6] = {144, 90, 38, 328, 382, 434};
    const float spread[6] = {150, 185, 215, 150, 185, 215};
    for (int i = 0; i < 12; i++) {
        int row = i / 2;
        float cy = rowY[row], cx = 320 + (i & 1 ? 1 : -1) * spread[row];
        Plane m = textMask(fonts.sans, names[i], 24, 1.5f, 8);
        paintText(p, m, (int)(cx - m.w / 2), (int)(cy - m.h / 2), nst);
    }
    // Small diamonds between the paired names.
    paintAll(p, [&](float x, float y) {
        float d = 1e9f;
        for (int row = 0; row < 6; row++) {
            float dx = std::fabs(x - 320), dy = std::fabs(y - rowY[row]);
            d = std::min(d, (dx + dy - 5.0f) * 0.7071f);
        }
        return withAlpha(rgb(255, 200, 120), cover(d));
    });
    return p;
}

// ---------------------------------------------------------------------------------------
// feidi.png: the flash, laid over the whole screen with a falling weight.

static Picture paintFlash() {
    Picture p(640, 480);
    paintAll(p, [](float x, float y) {
        float dx = x - 320, dy = y - 240;
        float r = std::sqrt(dx * dx + dy * dy) / 400.0f;
        float ang = std::atan2(dy, dx);
        float rays = 0.5f + 0.5f * std::cos(ang * 12) * std::cos(ang * 5 + 1.0f);
        float t = clamp01(r - 0.12f * rays * r);
        Rgba c;
        if (t < 0.18f)
            c = mix(rgb(255, 255, 255), rgb(255, 240, 205), t / 0.18f);
        else if (t < 0.5f)
            c = mix(rgb(255, 240, 205), rgb(255, 150, 170), (t - 0.18f) / 0.32f);
        else
            c = mix(rgb(255, 150, 170), rgb(110, 60, 190), clamp01((t - 0.5f) / 0.55f));
        return c;
    });
    return p;
}

// ---------------------------------------------------------------------------------------
// The ten stickers: a filled base shape with a white rim and a drop shadow, and an icon.

namespace {
enum Shape { CIRCLE, HEXAGON, ROUNDED, STAR };
// A sticker lands with its picture's top-left corner at its table corner; the badge sits
// inside a transparent margin so that its centre lands at (cx, cy) on the canvas. That
// lets the ten badges form two loose clusters instead of piling up on the close corners.
struct Sticker {
    int size; // badge diameter
    int cx, cy;
    Shape shape;
    Rgba top, bottom;
    int icon;
};
} // namespace

static float baseShape(Shape s, float x, float y, float c, float r) {
    switch (s) {
    case CIRCLE:
        return sdCircle(x, y, c, c, r);
    case HEXAGON:
        return sdHexagon(x, y, c, c, r * 1.06f) * 0.95f;
    case ROUNDED:
        return sdBox(x, y, c, c, r * 0.9f, r * 0.9f, r * 0.3f);
    case STAR:
        return sdStar(x, y, c, c, r * 1.1f, r * 0.78f, 12, 0);
    }
    return 1e9f;
}

static float sdHeart(float x, float y, float cx, float cy, float s) {
    float l = sdCircle(x, y, cx - s * 0.5f, cy - s * 0.25f, s * 0.55f);
    float r = sdCircle(x, y, cx + s * 0.5f, cy - s * 0.25f, s * 0.55f);
    float tri[6] = {cx - s * 1.02f, cy - s * 0.05f, cx + s * 1.02f, cy - s * 0.05f, cx,
                    cy + s * 1.0f};
    return std::min(std::min(l, r), sdTriangle(x, y, tri));
}

// The icon of sticker k at centre c and radius r, as a signed distance.
static float iconShape(int k, float x, float y, float c, float r) {
    switch (k) {
    case 0: { // sun
        float disc = sdCircle(x, y, c, c, r * 0.3f);
        float rays = sdStar(x, y, c, c, r * 0.68f, r * 0.38f, 12, 0.13f);
        float gap = std::fabs(sdCircle(x, y, c, c, r * 0.37f)) - r * 0.035f;
        return std::min(disc, std::max(rays, -gap));
    }
    case 1: { // snowflake
        float d = 1e9f;
        for (int i = 0; i < 6; i++) {
            float a = kPi / 3 * i, ca = std::cos(a), sa = std::sin(a);
            float ex = c + ca * r * 0.66f, ey = c + sa * r * 0.66f;
            d = std::min(d, sdSegment(x, y, c, c, ex, ey));
            float bx = c + ca * r * 0.4f, by = c + sa * r * 0.4f;
            for (int s = -1; s <= 1; s += 2) {
                float b = a + s * 0.75f;
                d = std::min(d, sdSegment(x, y, bx, by, bx + std::cos(b) * r * 0.2f,
                                          by + std::sin(b) * r * 0.2f));
            }
        }
        return d - r * 0.055f;
    }
    case 2:
        return sdPine(x, y, c, c + r * 0.62f, r * 1.25f, r * 0.95f); // pine
    case 3: {                                                        // two beamed notes
        float h1 = sdCircle(x * 1.0f, (y - (c + r * 0.38f)) * 1.3f + (c + r * 0.38f), c - r * 0.32f,
                            c + r * 0.38f, r * 0.17f);
        float h2 = sdCircle(x, (y - (c + r * 0.26f)) * 1.3f + (c + r * 0.26f), c + r * 0.36f,
                            c + r * 0.26f, r * 0.17f);
        float s1 = sdBox(x, y, c - r * 0.17f, c - r * 0.05f, r * 0.045f, r * 0.43f, 0);
        float s2 = sdBox(x, y, c + r * 0.51f, c - r * 0.17f, r * 0.045f, r * 0.43f, 0);
        float beam =
            sdSegment(x, y, c - r * 0.17f, c - r * 0.42f, c + r * 0.51f, c - r * 0.55f) - r * 0.08f;
        return std::min(std::min(std::min(h1, h2), std::min(s1, s2)), beam);
    }
    case 4: { // mountains and a crescent moon
        float t1[6] = {c - r * 0.75f, c + r * 0.5f,  c - r * 0.15f,
                       c - r * 0.3f,  c + r * 0.45f, c + r * 0.5f};
        float t2[6] = {c - r * 0.05f, c + r * 0.5f,  c + r * 0.35f,
                       c - r * 0.05f, c + r * 0.75f, c + r * 0.5f};
        float m = std::min(sdTriangle(x, y, t1), sdTriangle(x, y, t2));
        float moon = std::max(sdCircle(x, y, c + r * 0.3f, c - r * 0.45f, r * 0.2f),
                              -sdCircle(x, y, c + r * 0.4f, c - r * 0.52f, r * 0.17f));
        return std::min(m, moon);
    }
    case 5:
        return sdStar(x, y, c, c + r * 0.04f, r * 0.62f, r * 0.26f, 5, 0); // star
    case 6: {                                                              // planet with a ring
        float planet = sdCircle(x, y, c, c, r * 0.36f);
        float u = (x - c), v = (y - c);
        float ca = std::cos(-0.4f), sa = std::sin(-0.4f);
        float ru = u * ca - v * sa, rv = u * sa + v * ca;
        float e = std::sqrt((ru / (r * 0.68f)) * (ru / (r * 0.68f)) +
                            (rv / (r * 0.2f)) * (rv / (r * 0.2f)));
        float ring = (std::fabs(e - 1.0f) - 0.1f) * r * 0.2f;
        // The ring passes behind the planet on its upper half.
        if (rv < 0 && planet < 0) ring = 1e9f;
        // In front, a thin gap separates the ring from the planet.
        if (rv >= 0) planet = std::max(planet, -(std::fabs(e - 1.0f) - 0.25f) * r * 0.2f);
        return std::min(planet, ring);
    }
    case 7:
        return sdHeart(x, y, c, c - r * 0.02f, r * 0.5f); // heart
    case 8: {                                             // equaliser bars
        const float hs[5] = {0.35f, 0.62f, 0.48f, 0.72f, 0.3f};
        float d = 1e9f;
        for (int i = 0; i < 5; i++) {
            float bx = c + (i - 2) * r * 0.25f, hh = hs[i] * r * 0.6f;
            d = std::min(d, sdBox(x, y, bx, c + r * 0.45f - hh, r * 0.08f, hh, r * 0.05f));
        }
        return d;
    }
    default: { // lightning bolt
        float pts[14] = {c + r * 0.12f, c - r * 0.7f,  c - r * 0.38f, c + r * 0.1f, c - r * 0.02f,
                         c + r * 0.1f,  c - r * 0.14f, c + r * 0.72f, c + r * 0.4f, c - r * 0.12f,
                         c + r * 0.04f, c - r * 0.12f, c + r * 0.12f, c - r * 0.7f};
        // Drawn as a polygon through the outline points.
        float tri1[6] = {pts[0], pts[1], pts[2], pts[3], pts[10], pts[11]};
        float tri2[6] = {pts[2], pts[3], pts[4], pts[5], pts[10], pts[11]};
        float tri3[6] = {pts[4], pts[5], pts[6], pts[7], pts[8], pts[9]};
        float tri4[6] = {pts[4], pts[5], pts[8], pts[9], pts[10], pts[11]};
        float d = std::min(std::min(sdTriangle(x, y, tri1), sdTriangle(x, y, tri2)),
                           std::min(sdTriangle(x, y, tri3), sdTriangle(x, y, tri4)));
        return d;
    }
    }
}

// Left cluster around (190, 290), right column around (485, 250); table order.
static const Sticker stickers[10] = {
    {108, 102, 236, STAR, rgb(255, 196, 70), rgb(235, 90, 40), 0},
    {96, 206, 258, HEXAGON, rgb(120, 210, 255), rgb(40, 90, 210), 1},
    {92, 296, 232, CIRCLE, rgb(110, 230, 140), rgb(20, 120, 90), 2},
    {84, 256, 338, ROUNDED, rgb(255, 120, 220), rgb(150, 40, 200), 3},
    {104, 146, 372, CIRCLE, rgb(90, 140, 255), rgb(40, 30, 120), 4},
    {92, 442, 134, HEXAGON, rgb(255, 230, 90), rgb(240, 140, 20), 5},
    {100, 534, 112, CIRCLE, rgb(190, 130, 255), rgb(70, 40, 160), 6},
    {92, 502, 224, ROUNDED, rgb(255, 120, 130), rgb(200, 30, 80), 7},
    {104, 430, 334, STAR, rgb(80, 240, 220), rgb(20, 130, 160), 8},
    {96, 536, 398, HEXAGON, rgb(255, 170, 60), rgb(170, 40, 120), 9},
};

static Picture paintSticker(const Sticker& s, const Stamp& corner) {
    const int shadowRoom = 14;
    const float c = 0, r = s.size / 2.0f - 5;
    float bx = (float)(s.cx - corner.x), by = (float)(s.cy - corner.y); // badge centre
    int w = (int)(bx + s.size / 2.0f) + shadowRoom, h = (int)(by + s.size / 2.0f) + shadowRoom;
    Picture p(w, h);
    // Every shape function works around (c, c); the pixel moves instead of the shape.
    auto local = [&](float x, float y, float& lx, float& ly) { lx = x - bx, ly = y - by; };
    Plane sh(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float lx, ly;
            local(x + 0.5f - 3, y + 0.5f - 5, lx, ly);
            sh.at(x, y) = cover(baseShape(s.shape, lx, ly, c, r + 4));
        }
    blur(sh, 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) blendOver(p.at(x, y), rgb(0, 0, 12), 0.5f * sh.at(x, y));
    paintAll(p, [&](float px, float py) {
        float x, y;
        local(px, py, x, y);
        float outer = baseShape(s.shape, x, y, c, r + 4);
        if (outer > 2) return rgb(0, 0, 0, 0);
        float inner = baseShape(s.shape, x, y, c, r);
        float icon = iconShape(s.icon, x, y, c, r);
        Rgba pre{0, 0, 0, 0};
        blendOver(pre, rgb(248, 248, 252), cover(outer));
        float t = clamp01((y - (c - r)) / (2 * r));
        Rgba fill = mix(s.top, s.bottom, t);
        // Soft glossy highlight on the upper half.
        float gloss =
            cover(sdCircle(x, y, c - r * 0.1f, c - r * 0.95f, r * 1.05f), 3.0f) * (1 - t) * 0.28f;
        fill = mix(fill, rgb(255, 255, 255), gloss);
        blendOver(pre, fill, cover(inner));
        // Icon with a dark inner shadow below it.
        float iconShadow = iconShape(s.icon, x - 1.5f, y - 2.5f, c, r);
        blendOver(pre, rgb(0, 0, 20), 0.35f * cover(iconShadow, 2.0f) * cover(inner));
        blendOver(pre, rgb(255, 255, 250), cover(icon) * cover(inner));
        return straight(pre);
    });
    return p;
}

// ---------------------------------------------------------------------------------------
// morvak.png: the height map of the first scene. The scene shows the light less the
// height, so low ground is bright: the title is engraved into a raised plinth and glows.
// Only heights above 150 cast shadows, and a light that sits above such a height lights
// the whole map at once, so the plinth stays below 150 and the tall stones, whose shadows
// sweep round as the light moves, stand clear of the light's path.

// The light's path over the scene: x eases from 0 to 256 while y runs from 40 to 120.
static float distanceToLightPath(float x, float y) {
    float d = 1e9f;
    for (int i = 0; i <= 200; i++) {
        float t = i / 200.0f;
        float lx = 256 * t * t * (3 - 2 * t), ly = 40 + 80 * t;
        d = std::min(d, std::hypot(x - lx, y - ly));
    }
    return d;
}

static Plane paintHeights(const Fonts& fonts) {
    Plane h(256, 160);
    Noise n(31);
    // Gentle dunes and ripples, all low.
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 256; x++) {
            float v = 0.10f + 0.09f * n.fbm(x / 38.0f, y / 30.0f, 4);
            float rip = std::hypot(x - 128.0f, (y - 80.0f) * 1.6f);
            v += 0.025f * std::sin(rip / 3.2f) * smoothstep(60, 110, rip);
            h.at(x, y) = v;
        }
    // The plinth, with the title cut into it.
    Plane m = textMask(fonts.sans, "SOLVENMARK", 34, 1.5f, 6);
    Plane bev = m;
    blur(bev, 1);
    int ox = (256 - m.w) / 2, oy = 80 - m.h / 2;
    const float plinth = 0.5f, floor = 0.03f;
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 256; x++) {
            float d = sdBox(x + 0.5f, y + 0.5f, 128, 81, (float)m.w / 2 - 2, 25, 9);
            float k = cover(d, 3.0f);
            float v = h.at(x, y) + (plinth - h.at(x, y)) * k;
            int mx = x - ox, my = y - oy;
            if (mx >= 0 && my >= 0 && mx < m.w && my < m.h)
                v -= (v - floor) * smoothstep(0.0f, 0.75f, bev.at(mx, my)) * k;
            h.at(x, y) = v;
        }
    // Standing stones in a ring; those near the light's path are left out.
    Rng rng(32);
    for (int i = 0; i < 16; i++) {
        float ang = kPi * 2 * i / 16 + rng.range(-0.12f, 0.12f);
        float sx = 128 + 114 * std::cos(ang), sy = 80 + 64 * std::sin(ang);
        float sr = rng.range(2.0f, 3.2f);
        if (distanceToLightPath(sx, sy) < sr + 10) continue;
        for (int y = std::max(0, (int)(sy - sr - 2)); y < std::min(160, (int)(sy + sr + 3)); y++)
            for (int x = std::max(0, (int)(sx - sr - 2)); x < std::min(256, (int)(sx + sr + 3));
                 x++) {
                float d = std::hypot(x + 0.5f - sx, y + 0.5f - sy);
                h.at(x, y) = std::max(h.at(x, y), 0.86f * cover(d - sr));
            }
    }
    return h;
}

void paintPictures(const Fonts& fonts, PictureSet& out) {
    out.heights = paintHeights(fonts);
    out.rgba.clear();
    out.rgba.emplace_back("logobg.png", paintSky());
    out.rgba.emplace_back("logolayer1.png", paintTitleLayer(fonts));
    out.rgba.emplace_back("logolayer2.png", paintForestLayer());
    out.rgba.emplace_back("gay.png", paintViewfinder(fonts));
    out.rgba.emplace_back("greetings.png", paintGreetings(fonts));
    out.rgba.emplace_back("ruutu.png", Picture(640, 480));
    out.rgba.emplace_back("feidi.png", paintFlash());
    for (int i = 0; i < 10; i++)
        out.rgba.emplace_back(stampTable[i].name, paintSticker(stickers[i], stampTable[i]));
}

// The program's icon: the badge of the mountains and the moon, painted four times larger
// and averaged down, so that its rim and shadow keep their share of a small icon.
Picture paintIcon(int size) {
    const int big = size * 4;
    Sticker s = stickers[4];
    s.size = big * 7 / 8;
    s.cx = s.cy = s.size / 2 + 2;
    Picture badge = paintSticker(s, Stamp{"", 0, 0});
    Picture p(big, big);
    const int at = (big - s.size) / 2 - 2;
    compose(p, badge, at - 2, at - 3); // the shadow falls down and right
    return downsample(p, 4);
}

} // namespace mk
