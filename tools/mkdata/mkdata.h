// Shared pieces of the data generator: a small deterministic random generator, float
// pictures with premultiplied alpha, grey planes, gradient noise, text through stb_truetype,
// and the encoders. Every function here is a pure function of its arguments and of the
// generator states passed in, so the same build writes the same bytes on every run.
#ifndef VT_TOOLS_MKDATA_H
#define VT_TOOLS_MKDATA_H

#include <cstdint>
#include <string>
#include <vector>

struct QVXModule;

namespace mk {

// PCG32: 64-bit state, 32-bit output. Each picture and the song start their own generator
// from a fixed constant, so changing one picture never shifts another.
struct Rng {
    uint64_t state;
    explicit Rng(uint64_t start) : state(start * 2862933555777941757ULL + 3037000493ULL) { next(); }
    uint32_t next();
    float unit() { return (float)(next() >> 8) * (1.0f / 16777216.0f); } // [0, 1)
    float range(float a, float b) { return a + (b - a) * unit(); }
    int below(int n) { return (int)(((uint64_t)next() * (uint32_t)n) >> 32); }
};

struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};
// Straight colour from 0..255 components and an alpha of 0..1.
Rgba rgb(int r, int g, int b, float a = 1.0f);
Rgba mix(const Rgba& x, const Rgba& y, float t);
Rgba scaled(const Rgba& c, float k); // brightness, alpha kept
Rgba straight(const Rgba& pre);      // premultiplied to straight

// A picture of premultiplied float RGBA, components 0..1.
struct Picture {
    int w = 0, h = 0;
    std::vector<Rgba> px;
    Picture() = default;
    Picture(int width, int height) : w(width), h(height), px((size_t)width * height) {}
    Rgba& at(int x, int y) { return px[(size_t)y * w + x]; }
    const Rgba& at(int x, int y) const { return px[(size_t)y * w + x]; }
};

// A single float channel: masks, heights, blurs.
struct Plane {
    int w = 0, h = 0;
    std::vector<float> v;
    Plane() = default;
    Plane(int width, int height, float fill = 0)
        : w(width), h(height), v((size_t)width * height, fill) {}
    float& at(int x, int y) { return v[(size_t)y * w + x]; }
    float at(int x, int y) const { return v[(size_t)y * w + x]; }
    float clampedAt(int x, int y) const;
    float sample(float x, float y) const; // bilinear, clamped at the edges
};

// Lays a straight colour with coverage k (0..1) over one pixel.
void blendOver(Rgba& dst, const Rgba& c, float k);
void blendAdd(Rgba& dst, const Rgba& c, float k);
// Lays src over dst with src's top-left corner at (x, y).
void compose(Picture& dst, const Picture& src, int x, int y);
Picture downsample(const Picture& src, int factor);
Picture resizeNearest(const Picture& src, int w, int h);

// Coverage of a signed distance d (negative inside) with an anti-aliased edge of width aa.
float cover(float d, float aa = 1.0f);
float smoothstep(float a, float b, float x);
float clamp01(float x);

// Signed distances (negative inside).
float sdCircle(float x, float y, float cx, float cy, float r);
float sdBox(float x, float y, float cx, float cy, float hw, float hh, float radius);
float sdSegment(float x, float y, float ax, float ay, float bx, float by);
float sdTriangle(float x, float y, const float* xy); // three corners
float sdStar(float x, float y, float cx, float cy, float rOuter, float rInner, int points,
             float turn);
float sdHexagon(float x, float y, float cx, float cy, float r);

// Box blur repeated three times (close to a Gaussian of sigma about radius / 1.7).
void blur(Plane& p, int radius);
void blur(Picture& p, int radius);

// Gradient noise. The lattice wraps after period cells in each axis (0 means no wrap),
// which makes tiles and loops seamless.
struct Noise {
    int perm[512];
    float grad[256][3];
    explicit Noise(uint64_t start);
    float at(float x, float y, int periodX = 0, int periodY = 0) const;
    float at(float x, float y, float z, int periodX, int periodY, int periodZ) const;
    float fbm(float x, float y, int octaves, int periodX = 0, int periodY = 0) const;
};

// Text rendering with a TrueType font.
struct Font {
    std::vector<uint8_t> file;
    void* info = nullptr; // stbtt_fontinfo
    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();
    bool load(const char* path);
};
// Coverage mask of one line of text at a pixel height, with extra tracking in pixels and a
// margin of empty pixels around it.
Plane textMask(const Font& font, const std::string& text, float pixelHeight, float tracking,
               int margin);

// The fonts the pictures use, loaded once.
struct Fonts {
    Font sans, serif;
};
bool loadFonts(Fonts& fonts);

// 8-bit images as they go into the archive.
struct Image8 {
    int w = 0, h = 0, channels = 0;
    std::vector<uint8_t> px;
};
Image8 toRgba8(const Picture& p); // un-premultiplied RGBA
Image8 toRgb8(const Picture& p);  // alpha dropped (colour over black)
Image8 toGrey8(const Plane& p);   // 0..1 mapped to 0..255
std::vector<uint8_t> encodePng(const Image8& img);
std::vector<uint8_t> encodeJpeg(const Image8& img, int quality);

// A named entry of the archive.
struct Entry {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The pictures, in archive order, and the values the previews need.
struct PictureSet {
    Plane heights;                                     // morvak.png
    std::vector<std::pair<std::string, Picture>> rgba; // every RGBA picture
};
void paintPictures(const Fonts& fonts, PictureSet& out);

// The looping frame sequence.
enum { FRAME_COUNT = 269, FRAME_W = 320, FRAME_H = 240 };
Picture paintFrame(int index);

// The frames the contact sheet shows; the others may stay empty.
std::vector<int> previewFrameIndices();
// The contact sheet of every picture, a strip of the frames and scene mock-ups.
Picture contactSheet(const PictureSet& set, const std::vector<Picture>& frames, const Font& font);
// How the scenes put the pictures on the 640x480 screen, at a few moments.
std::vector<std::pair<std::string, Picture>> sceneMockups(const PictureSet& set,
                                                          const std::vector<Picture>& frames);

// The program's icon, size x size pixels.
Picture paintIcon(int size);

// The song, built in memory; null when memory runs out.
QVXModule* composeSong();

// Where each table picture lands on the 640x480 canvas (top-left corner).
struct Stamp {
    const char* name;
    int x, y;
};
extern const Stamp stampTable[10];

} // namespace mk

#endif
