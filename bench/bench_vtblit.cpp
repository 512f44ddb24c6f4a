// Blitters at the demo's sizes, beside two yardsticks for the same destination bytes: memcpy
// (the memory-bandwidth limit) and pixman's nearest-neighbour composite of the closest
// operation. Run vantel_bench and vantel_bench_vec together to compare the plain and the
// vector build; vantel_bench_vec measures each blitter at every level of this CPU.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/benchlevels.h"
#include "vantel/vantel.h"

namespace {

const int kW = 640, kH = 480;

SDL_Surface* makeSurface(int w, int h, int bpp, unsigned start) {
    SDL_Surface* s = bpp == 32 ? SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 32, 0x00ff0000,
                                                      0x0000ff00, 0x000000ff, 0xff000000)
                               : SDL_CreateRGBSurface(SDL_SWSURFACE, w, h, 8, 0, 0, 0, 0);
    std::mt19937 gen(start);
    uint8_t* p = (uint8_t*)s->pixels;
    for (int i = 0; i < s->pitch * s->h; i++) p[i] = (uint8_t)gen();
    if (s->format->palette != nullptr) {
        SDL_Color* c = s->format->palette->colors;
        for (int i = 0; i < 256; i++) c[i] = {(Uint8)i, (Uint8)(i * 3), (Uint8)(255 - i), (Uint8)i};
    }
    return s;
}

// One blit per iteration; the destination is the 640 x 480 screen of the given depth.
struct Case {
    const char* name;
    int srcBpp, dstBpp, srcW, srcH;
    int x, y, w, h;
    VTScaledBlitFunc scaled;
    VTBlitFunc unscaled;
    int (*constAlpha)(SDL_Surface*, int, int, int, int, SDL_Surface*, int32_t);
};

void runCase(benchmark::State& state, const Case& c) {
    SDL_Surface* src = makeSurface(c.srcW, c.srcH, c.srcBpp, 1);
    SDL_Surface* dst = makeSurface(kW, kH, c.dstBpp, 2);
    for (auto _ : state) {
        int r = c.scaled     ? c.scaled(src, c.x, c.y, c.w, c.h, dst)
                : c.unscaled ? c.unscaled(src, c.x, c.y, dst)
                             : c.constAlpha(src, c.x, c.y, c.w, c.h, dst, 128);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kW * kH * (c.dstBpp / 8));
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

// The memory-bandwidth yardstick: copying a screen's worth of destination bytes.
void memcpyScreen(benchmark::State& state) {
    size_t n = (size_t)kW * kH * state.range(0);
    std::vector<uint8_t> a(n, 1), b(n, 2);
    for (auto _ : state) {
        memcpy(b.data(), a.data(), n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}
BENCHMARK(memcpyScreen)->Name("Memcpy/screen8")->Arg(1);
BENCHMARK(memcpyScreen)->Name("Memcpy/screen32")->Arg(4);

// The program's display when it is larger than the picture: the 640 x 480 frame scaled to
// the rectangle that fills a full screen of range(0) x range(1) with the aspect kept.
void displayCopy(benchmark::State& state) {
    const int dw = (int)state.range(0), dh = (int)state.range(1);
    const int w = dw * kH <= dh * kW ? dw : dh * kW / kH, h = w * kH / kW;
    SDL_Surface* src = makeSurface(kW, kH, 32, 1);
    SDL_Surface* dst = makeSurface(dw, dh, 32, 2);
    for (auto _ : state) {
        int r = vtScaledBlitCopy32to32(src, (dw - w) / 2, (dh - h) / 2, w, h, dst);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * w * h * 4);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}
BENCHMARK(displayCopy)->Name("Display/ScaledCopy32to32_fill_1920x1080")->Args({1920, 1080});
BENCHMARK(displayCopy)->Name("Display/ScaledCopy32to32_fill_3840x2160")->Args({3840, 2160});
BENCHMARK(displayCopy)->Name("Display/ScaledCopy32to32_window_x2")->Args({1280, 960});

// pixman: src (w x h) scaled to (dw x dh) with its top-left corner at (x, y) of the screen,
// nearest filter; op and mask as given.
struct PixmanCase {
    const char* name;
    pixman_op_t op;
    pixman_format_code_t srcFormat;
    int srcW, srcH, x, y, dw, dh;
    bool constMask;
};

void runPixman(benchmark::State& state, const PixmanCase& c) {
    int srcBpp = c.srcFormat == PIXMAN_c8 ? 8 : 32;
    SDL_Surface* src = makeSurface(c.srcW, c.srcH, srcBpp, 1);
    SDL_Surface* dst = makeSurface(kW, kH, 32, 2);
    pixman_indexed_t indexed{};
    pixman_image_t* si =
        pixman_image_create_bits(c.srcFormat, c.srcW, c.srcH, (uint32_t*)src->pixels, src->pitch);
    if (srcBpp == 8) {
        for (int i = 0; i < 256; i++) indexed.rgba[i] = 0xff000000u | (uint32_t)i * 0x010301u;
        pixman_image_set_indexed(si, &indexed);
    }
    pixman_image_t* di =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, (uint32_t*)dst->pixels, dst->pitch);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed((double)c.srcW / c.dw),
                                pixman_double_to_fixed((double)c.srcH / c.dh));
    pixman_image_set_transform(si, &t);
    pixman_image_set_filter(si, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_color_t half = {0x8000, 0x8000, 0x8000, 0x8000};
    pixman_image_t* mask = c.constMask ? pixman_image_create_solid_fill(&half) : nullptr;
    for (auto _ : state) {
        pixman_image_composite32(c.op, si, mask, di, -c.x, -c.y, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kW * kH * 4);
    if (mask != nullptr) pixman_image_unref(mask);
    pixman_image_unref(si);
    pixman_image_unref(di);
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

const Case kCases[] = {
    // The demo's own blits.
    {"Demo/ScaledCopy8to32_256x160_to_640x480", 8, 32, 256, 160, 0, 0, kW, kH,
     vtScaledBlitCopy8to32, nullptr, nullptr},
    {"Demo/ScaledCopy32to32_640x480_to_740x580", 32, 32, kW, kH, -50, -50, 740, 580,
     vtScaledBlitCopy32to32, nullptr, nullptr},
    {"Demo/ScaledTransparent32to32_fullscreen", 32, 32, kW, kH, 0, 0, kW, kH,
     vtScaledBlitTransparent32to32, nullptr, nullptr},
    {"Demo/ScaledConstAlpha32_fullscreen", 32, 32, kW, kH, 0, 0, kW, kH, nullptr, nullptr,
     vtScaledBlitConstAlpha32},
    {"Demo/ScaledMerge32_fullscreen", 32, 32, kW, kH, 0, 0, kW, kH, vtScaledBlitMerge32, nullptr,
     nullptr},
    // The rest of the table at the same sizes.
    {"Table/BlitCopy8to8", 8, 8, kW, kH, 0, 0, 0, 0, nullptr, vtBlitCopy8to8, nullptr},
    {"Table/BlitCopy8to32", 8, 32, kW, kH, 0, 0, 0, 0, nullptr, vtBlitCopy8to32, nullptr},
    {"Table/BlitCopy32to32", 32, 32, kW, kH, 0, 0, 0, 0, nullptr, vtBlitCopy32to32, nullptr},
    {"Table/BlitTransparent8to8", 8, 8, kW, kH, 0, 0, 0, 0, nullptr, vtBlitTransparent8to8,
     nullptr},
    {"Table/BlitTransparent8to32", 8, 32, kW, kH, 0, 0, 0, 0, nullptr, vtBlitTransparent8to32,
     nullptr},
    {"Table/BlitTransparent32to32", 32, 32, kW, kH, 0, 0, 0, 0, nullptr, vtBlitTransparent32to32,
     nullptr},
    {"Table/BlitAdd8to8", 8, 8, kW, kH, 0, 0, 0, 0, nullptr, vtBlitAdd8to8, nullptr},
    {"Table/BlitAdd8to32", 8, 32, kW, kH, 0, 0, 0, 0, nullptr, vtBlitAdd8to32, nullptr},
    {"Table/BlitAdd32to32", 32, 32, kW, kH, 0, 0, 0, 0, nullptr, vtBlitAdd32to32, nullptr},
    {"Table/ScaledCopy8to8_256x160", 8, 8, 256, 160, 0, 0, kW, kH, vtScaledBlitCopy8to8, nullptr,
     nullptr},
    {"Table/ScaledTransparent8to8_256x160", 8, 8, 256, 160, 0, 0, kW, kH,
     vtScaledBlitTransparent8to8, nullptr, nullptr},
    {"Table/ScaledTransparent8to32_256x160", 8, 32, 256, 160, 0, 0, kW, kH,
     vtScaledBlitTransparent8to32, nullptr, nullptr},
    {"Table/ScaledAdd8to8_256x160", 8, 8, 256, 160, 0, 0, kW, kH, vtScaledBlitAdd8to8, nullptr,
     nullptr},
    {"Table/ScaledAdd8to32_256x160", 8, 32, 256, 160, 0, 0, kW, kH, vtScaledBlitAdd8to32, nullptr,
     nullptr},
    {"Table/ScaledAdd32to32_740x580", 32, 32, kW, kH, -50, -50, 740, 580, vtScaledBlitAdd32to32,
     nullptr, nullptr},
    {"Table/ScaledTransparent32to32_740x580", 32, 32, kW, kH, -50, -50, 740, 580,
     vtScaledBlitTransparent32to32, nullptr, nullptr},
    {"Table/ScaledTransparent32to32_shrunk_560x420", 32, 32, kW, kH, 40, 30, 560, 420,
     vtScaledBlitTransparent32to32, nullptr, nullptr},
    {"Table/ScaledMerge32_740x580", 32, 32, kW, kH, -50, -50, 740, 580, vtScaledBlitMerge32,
     nullptr, nullptr},
    {"Table/ScaledConstAlpha32_740x580", 32, 32, kW, kH, -50, -50, 740, 580, nullptr, nullptr,
     vtScaledBlitConstAlpha32},
};

// The closest pixman operation to each demo blit: SRC for the copies; OVER (premultiplied)
// for the per-pixel blend and for merge, which pixman has no operator for; OVER through a
// constant half mask for constant alpha.
const PixmanCase kPixmanCases[] = {
    {"Pixman/ScaledCopy8to32_256x160_to_640x480", PIXMAN_OP_SRC, PIXMAN_c8, 256, 160, 0, 0, kW, kH,
     false},
    {"Pixman/ScaledCopy32to32_640x480_to_740x580", PIXMAN_OP_SRC, PIXMAN_a8r8g8b8, kW, kH, -50, -50,
     740, 580, false},
    {"Pixman/Over32_fullscreen", PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, kW, kH, 0, 0, kW, kH, false},
    {"Pixman/OverConstMask32_fullscreen", PIXMAN_OP_OVER, PIXMAN_x8r8g8b8, kW, kH, 0, 0, kW, kH,
     true},
    // The unscaled copy (an identity transform, which pixman drops).
    {"Pixman/Copy32_unscaled", PIXMAN_OP_SRC, PIXMAN_a8r8g8b8, kW, kH, 0, 0, kW, kH, false},
    {"Pixman/Over32_740x580", PIXMAN_OP_OVER, PIXMAN_a8r8g8b8, kW, kH, -50, -50, 740, 580, false},
};

int registerAll() {
    for (const Case& c : kCases) {
        for (auto* b : registerPerLevel(c.name, [&c](benchmark::State& s) { runCase(s, c); }))
            b->Unit(benchmark::kMicrosecond);
    }
    for (const PixmanCase& c : kPixmanCases) {
        benchmark::RegisterBenchmark(c.name, [&c](benchmark::State& s) {
            runPixman(s, c);
        })->Unit(benchmark::kMicrosecond);
    }
    return 0;
}
const int registered = registerAll();

} // namespace
