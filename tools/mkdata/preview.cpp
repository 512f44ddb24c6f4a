// The contact sheet: every picture of the archive on one page, a strip of frames, and
// mock-ups of how the scenes put the pictures on the 640x480 screen (nearest-sample
// stretching like the engine's scaled blitters, the first scene's shadow renderer), so a
// person can judge the data without running the demo.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/mkdata/mkdata.h"

namespace mk {

static Picture checker(int w, int h) {
    Picture p(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Squares alternate every 8 pixels in each direction: at x=8, y=0 the sum 1+0 is odd,
            // giving the lighter 0.42 grey. The pattern shows through the clear parts of a tile in
            // row().
            float v = ((x / 8 + y / 8) & 1) ? 0.42f : 0.32f;
            p.at(x, y) = Rgba{v, v, v, 1};
        }
    return p;
}

// Stretches src over the rectangle (x, y, w, h) of dst with nearest samples; with alpha the
// source is laid over, without it copied.
static void stretch(Picture& dst, const Picture& src, int x, int y, int w, int h, bool alpha) {
    if (w <= 0 || h <= 0) return;
    // Starting at max(0, -y) and stopping at dst.h clips rows above and below the page; the column
    // loop clips the same way.
    for (int j = std::max(0, -y); j < h && y + j < dst.h; j++) {
        // The 64-bit product avoids overflow before the division. For src.h 160 and h 480, row j=3
        // samples source row 1.
        int sy = (int)((int64_t)j * src.h / h);
        for (int i = std::max(0, -x); i < w && x + i < dst.w; i++) {
            int sx = (int)((int64_t)i * src.w / w);
            const Rgba& s = src.at(sx, sy);
            Rgba& d = dst.at(x + i, y + j);
            if (!alpha) {
                d = s;
                d.a = 1;
                continue;
            }
            // Adding s.r undimmed treats source colours as already multiplied by their alpha; keep
            // is how much of the page shows through.
            float keep = 1 - s.a;
            d = Rgba{s.r + d.r * keep, s.g + d.g * keep, s.b + d.b * keep, 1};
        }
    }
}

static float lerpSmooth(float a, float b, float dur, float t) {
    // This is smoothstep, clamped so t at or past dur gives b. lerpSmooth(0.01, 500, 10000, 4500)
    // has x=0.45, weight 0.425, result about 212.6.
    float x = clamp01(t / dur);
    return a + (b - a) * x * x * (3 - 2 * x);
}

// The first scene's renderer: a light at height 150 marches a ray to each map element
// (aimed at height 200); the lit value less the height is the grey level.
static Plane shadowScene(const Plane& heights, float lx, float ly) {
    Plane out(256, 160);
    const float lz = 150;
    // Map values of 0..1 become heights of 0..255, the same scale as the light height lz.
    auto height = [&](int x, int y) { return heights.at(x, y) * 255.0f; };
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 256; x++) {
            // The ray aims at height 200, above the light, so qz climbs by vz each unit step.
            float dx = x - lx, dy = y - ly, dz = 200 - lz;
            float len = std::sqrt(dx * dx + dy * dy + dz * dz);
            float vx = dx / len, vy = dy / len, vz = dz / len;
            float qx = lx, qy = ly, qz = lz;
            int k = 0;
            bool hit = false;
            for (;;) {
                // A ray that leaves the map before being blocked counts as unlit by nothing, so
                // hit stays false.
                if (qx < 0 || qy < 0 || qx >= 256 || qy >= 160) break;
                if (height((int)qx, (int)qy) > qz) {
                    // A column higher than the ray counts as a shadow only if met before reaching
                    // the element, that is with k below len.
                    hit = len > (float)k;
                    break;
                }
                qx += vx, qy += vy, qz += vz, k++;
                // The ray stops once it has gone past the element. Written as !(len >= k), it also
                // stops on a NaN length.
                if (!(len >= (float)k)) break;
            }
            // Unblocked, len 100 ends at k=101, so t=0.101, len*t about 10.1, and value about 153
            // before the height is subtracted. Blocked at k=50, t=2.5 drives value below 0,
            // clamped to black.
            float t = hit ? 0.05f * k : 0.001f * k;
            float value = 255 - len * len * t * t;
            if (value < 0) value = 0;
            value -= height(x, y);
            out.at(x, y) = clamp01(value / 255.0f);
        }
    return out;
}

static Picture greyPicture(const Plane& p) {
    Picture out(p.w, p.h);
    // Plane values and picture pixels are both indexed row by row, so index i maps straight
    // across.
    for (size_t i = 0; i < p.v.size(); i++) out.px[i] = Rgba{p.v[i], p.v[i], p.v[i], 1};
    return out;
}

static const Picture& find(const PictureSet& set, const char* name) {
    for (const auto& e : set.rgba)
        if (e.first == name) return e.second;
    // An unknown name yields this shared 1x1 picture, so the scene still draws its rectangle
    // instead of failing.
    static Picture none(1, 1);
    return none;
}

// Scene 2 at scene time e: the background copied, the two layers stretched around it.
static Picture sceneLogo(const PictureSet& set, float e) {
    Picture s(640, 480);
    stretch(s, find(set, "logobg.png"), 0, 0, 640, 480, false);
    // r grows from 0.01 to 500 over 10000 time units. At e=0, sa is 0 and r truncates to 0, so
    // both layers cover exactly 0,0 to 640x480.
    float r = lerpSmooth(0.01f, 500, 10000, e), a = e / 150.0f;
    float sa = std::sin(a), sb = std::sin(a + 0.2f);
    // The right edge lands at 45*sa+640 and the bottom at 5*sa+480, so r pushes the layer out up
    // and left only.
    stretch(s, find(set, "logolayer1.png"), -(int)(25 * sa + r), -(int)(35 * sa + 2 * r),
            (int)(70 * sa + r) + 640, (int)(40 * sa + 2 * r) + 480, true);
    // The second layer swings horizontally with the phase shifted by 0.2 but shares the first
    // layer's vertical motion.
    stretch(s, find(set, "logolayer2.png"), -(int)(25 * sb + r), -(int)(35 * sa + 2 * r),
            (int)(70 * sb + r) + 640, (int)(40 * sa + 2 * r) + 480, true);
    return s;
}

// Scene 5 at scene time e.
static Picture sceneGreetings(const PictureSet& set, float e) {
    Picture s(640, 480);
    // q runs from 0 to 30, and the background is stretched q pixels past every screen edge.
    float r = lerpSmooth(0.01f, 500, 10000, e), sa = std::sin(e / 150.0f), q = (sa + 1) * 15;
    stretch(s, find(set, "logobg.png"), (int)-q, (int)-q, (int)(640 + 2 * q), (int)(480 + 2 * q),
            false);
    // Here r appears once in the offset but twice in the size, so the right edge, 45*sa+r+640,
    // also moves out as time passes.
    stretch(s, find(set, "greetings.png"), -(int)(25 * sa + r), -(int)(35 * sa + r),
            (int)(70 * sa + 2 * r) + 640, (int)(40 * sa + 2 * r) + 480, true);
    return s;
}

// Scene 3's overlay over a grey stand-in for the lit noise landscape.
static Picture sceneLandscape(const PictureSet& set) {
    Picture grey(256, 160);
    // The fixed seed gives the same landscape on every run.
    Noise n(7);
    for (int y = 0; y < 160; y++)
        for (int x = 0; x < 256; x++) {
            float v = clamp01(0.45f + 0.9f * n.fbm(x / 40.0f, y / 40.0f, 4) +
                              0.25f * std::sin(x / 30.0f));
            grey.at(x, y) = Rgba{v, v, v, 1};
        }
    Picture s(640, 480);
    stretch(s, grey, 0, 0, 640, 480, false);
    stretch(s, find(set, "gay.png"), 0, 0, 640, 480, true);
    return s;
}

// Scene 4 at its end: a frame breathing at its largest with every sticker on the canvas.
static Picture sceneCollage(const PictureSet& set, const Picture& frame) {
    Picture s(640, 480);
    // The frame overhangs the screen by 50 pixels on each side.
    stretch(s, frame, -50, -50, 740, 580, false);
    for (const Stamp& st : stampTable) {
        const Picture& p = find(set, st.name);
        // Stickers keep their own size at their table positions; later table entries land on top.
        stretch(s, p, st.x, st.y, p.w, p.h, true);
    }
    return s;
}

// The font points to a caller's font, which must outlive the sheet. cursorY is the top of the next
// free row.
struct Sheet {
    Picture page;
    const Font* font;
    int cursorY = 0;
};

static void label(Sheet& sh, const std::string& text, int x, int y) {
    Plane m = textMask(*sh.font, text, 15, 0.5f, 0);
    for (int j = 0; j < m.h; j++)
        for (int i = 0; i < m.w; i++)
            if (x + i < sh.page.w && y + j < sh.page.h)
                blendOver(sh.page.at(x + i, y + j), rgb(230, 230, 235), m.at(i, j));
}

// Places a row of tiles, each scaled to the given height, with captions.
static void row(Sheet& sh, const std::vector<std::pair<std::string, Picture>>& tiles, int height,
                const std::string& title) {
    const int margin = 16;
    label(sh, title, margin, sh.cursorY);
    // The title line takes 22 pixels above the tiles.
    sh.cursorY += 22;
    int x = margin;
    for (const auto& t : tiles) {
        // The width keeps the aspect ratio: 640x480 at height 240 gives 320.
        int w = t.second.w * height / t.second.h;
        Picture bg = checker(w, height);
        stretch(bg, t.second, 0, 0, w, height, true);
        compose(sh.page, bg, x, sh.cursorY);
        label(sh, t.first, x, sh.cursorY + height + 3);
        x += w + 12;
    }
    // The extra 30 pixels hold the captions drawn below the tiles.
    sh.cursorY += height + 30;
}

// This index is read from the frames list, which must hold more than 100 frames.
static const int kCollageFrame = 100;

std::vector<int> previewFrameIndices() {
    std::vector<int> list;
    // These are eight evenly spaced indices from 0 to FRAME_COUNT-1. With 269 frames, i=1 gives
    // 268/7 = 38 and i=7 gives 268.
    for (int i = 0; i < 8; i++) list.push_back(i * (FRAME_COUNT - 1) / 7);
    // The ninth entry is the collage frame; the strip in contactSheet takes only the first eight.
    list.push_back(kCollageFrame);
    return list;
}

std::vector<std::pair<std::string, Picture>> sceneMockups(const PictureSet& set,
                                                          const std::vector<Picture>& frames) {
    std::vector<std::pair<std::string, Picture>> out;
    for (int e : {1000, 2500, 4000}) {
        float t = e / 5000.0f;
        // e is in milliseconds of a 5-second pass. At e=2500, t=0.5, so lx=128 (mid-map) and
        // ly=80.
        float lx = 256 * t * t * (3 - 2 * t), ly = 40 + 80 * t;
        char cap[48];
        snprintf(cap, sizeof cap, "scene 1, %.1f s", e / 1000.0);
        out.emplace_back(cap,
                         resizeNearest(greyPicture(shadowScene(set.heights, lx, ly)), 640, 480));
    }
    out.emplace_back("scene 2, 0 s", sceneLogo(set, 0));
    out.emplace_back("scene 2, 4.5 s", sceneLogo(set, 4500));
    out.emplace_back("scene 3 overlay", sceneLandscape(set));
    out.emplace_back("scene 4, 44 s", sceneCollage(set, frames[kCollageFrame]));
    out.emplace_back("scene 5, 0 s", sceneGreetings(set, 0));
    out.emplace_back("scene 5, 3 s", sceneGreetings(set, 3000));
    out.emplace_back("scene 5, 6 s", sceneGreetings(set, 6000));
    out.emplace_back("scene 5, 12 s", sceneGreetings(set, 12000));
    return out;
}

Picture contactSheet(const PictureSet& set, const std::vector<Picture>& frames, const Font& font) {
    Sheet sh;
    sh.page = Picture(1440, 2100);
    for (Rgba& p : sh.page.px) p = Rgba{0.09f, 0.09f, 0.11f, 1};
    sh.font = &font;
    sh.cursorY = 14;
    auto tile = [&](const char* name) {
        // make_pair stores a decayed Picture, so each tile holds its own copy.
        return std::make_pair(std::string(name), find(set, name));
    };
    row(sh, {tile("logobg.png"), tile("logolayer1.png"), tile("logolayer2.png"), tile("gay.png")},
        240, "Logo group and overlays (RGBA 640x480)");
    Picture heights = greyPicture(set.heights);
    row(sh,
        {tile("greetings.png"), tile("feidi.png"), tile("ruutu.png"),
         std::make_pair(std::string("morvak.png (grey)"), heights)},
        240, "Greetings, flash, canvas (RGBA 640x480), height map (grey 256x160)");
    for (int half = 0; half < 2; half++) {
        std::vector<std::pair<std::string, Picture>> stickers;
        // stampTable needs at least ten entries, shown as two rows of five; only the first row has
        // a title.
        for (int i = 0; i < 5; i++) stickers.push_back(tile(stampTable[half * 5 + i].name));
        row(sh, stickers, 150,
            half ? ""
                 : "Stickers (RGBA; each badge sits in a clear margin that places it on the "
                   "canvas)");
    }
    std::vector<std::pair<std::string, Picture>> strip;
    for (int i = 0; i < 8; i++) {
        int f = previewFrameIndices()[i];
        char name[32];
        // File names count from 1 with eight digits: frame 0 becomes 00000001.jpg.
        snprintf(name, sizeof name, "%08d.jpg", f + 1);
        strip.emplace_back(name, frames[f]);
    }
    row(sh, strip, 120, "Frames (RGB 320x240 JPEG, 269 in a loop; the last runs into the first)");
    auto mock = sceneMockups(set, frames);
    // The eleven mock-ups go in rows of four, four and three.
    for (size_t i = 0; i < mock.size(); i += 4) {
        std::vector<std::pair<std::string, Picture>> r(mock.begin() + i,
                                                       mock.begin() + std::min(i + 4, mock.size()));
        row(sh, r, 240, i == 0 ? "Scene mock-ups" : "");
    }
    // The page is cut to the height actually used. Rows are stored in order, so resizing keeps the
    // top rows intact.
    sh.page.h = std::min(sh.page.h, sh.cursorY);
    sh.page.px.resize((size_t)sh.page.w * sh.page.h);
    return sh.page;
}

} // namespace mk
