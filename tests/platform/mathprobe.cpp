// Prints the math-library results the demo depends on, so that the output of a Linux build
// and of a Windows build can be compared line by line (scripts/build-win.sh does).
//
// Lines starting with "use" are the values the program actually uses after rounding or
// truncation (sine table entries, voice frequencies, scene geometry): these must be the
// same on every platform. Lines starting with "bits" are the raw results of sin, sinf and
// pow; glibc and the mingw-w64 runtime may differ in the last bits there, which is only
// harmless as long as the "use" lines agree. Lines starting with "info" show known
// differences (rand, the size of long) that the code must not depend on.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const double kPi = 3.14159265358979323846; // M_PI is missing on mingw under -std=c++17

unsigned long long bits(double d) {
    uint64_t u;
    memcpy(&u, &d, sizeof(u));
    return (unsigned long long)u;
}
unsigned bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

float lerpSmooth(float start, float end, float duration, float t) {
    float s = t / duration;
    return start + s * s * (3 - 2 * s) * (end - start);
}

// 2048 sin(2 pi i / 256) with the angle rounded to single precision first.
void sineTable() {
    for (int i = 0; i < 256; i++) {
        float angle = (float)(2 * kPi * i / 256);
        double s = sin(angle);
        float sf = sinf(angle);
        printf("use sine %d %d %d\n", i, (int)(2048 * s), (int)(2048 * sf));
        printf("bits sine %d %016llx %08x\n", i, bits(s), bits(sf));
    }
}

// 8363 * 2^((4608 - p) / 768) over every linear period the player can reach and beyond.
void frequencies() {
    for (int p = 1; p <= 11520; p++) {
        double f = 8363 * pow(2.0, (4608 - p) / 768.0);
        printf("use freq %d %d\n", p, (int)f);
        printf("bits freq %d %016llx\n", p, bits(f));
    }
}

// The scenes' sine-driven geometry at every millisecond of scene time, with the sine taken
// both ways a single-precision "sin a" can be written.
void scenes() {
    for (int way = 0; way < 2; way++) {
        for (int e = 0; e <= 15000; e++) {
            double a = e / 150.0;
            float sa = way ? sinf((float)a) : (float)sin(a);
            float sb = way ? sinf((float)(a + 0.2)) : (float)sin(a + 0.2);
            float r = lerpSmooth(0.01f, 500, 10000, (float)e);
            float q = (sa + 1) * 15;
            printf("use scene %d %d %d %d %d %d %d %d %d %d %d %d\n", way, e, (int)(25 * sa + r),
                   (int)(35 * sa + 2 * r), (int)(70 * sa + r), (int)(40 * sa + 2 * r),
                   (int)(25 * sb + r), (int)(70 * sb + r), (int)(-q), (int)(640 + 2 * q),
                   (int)(35 * sa + r), (int)(70 * sa + 2 * r));
            printf("bits scene %d %d %08x %08x\n", way, e, bits(sa), bits(sb));
        }
    }
    for (int t = 0; t <= 61000; t++) {
        float q = (float)(sin(t / 250.0) + 1);
        printf("use breath %d %d %d\n", t, (int)(q * 50), (int)(q * 25));
    }
    for (int e = 0; e <= 10000; e++) {
        float y = (float)(80 + 0.5 * sin(40 + e / 10000.0f * 80));
        printf("use light %d %08x\n", e, bits(y));
    }
}

void lengths() {
    uint32_t hash = 2166136261u;
    for (int x = -256; x < 256; x++) {
        for (int y = -256; y < 256; y++) {
            float fx = x / 256.0f, fy = y / 256.0f;
            hash = (hash ^ bits(sqrtf(fx * fx + fy * fy))) * 16777619u;
        }
    }
    printf("use sqrtf-grid %08x\n", hash);
}

} // namespace

int main() {
    sineTable();
    frequencies();
    scenes();
    lengths();
    srand(32);
    printf("info RAND_MAX %d, srand(32) then rand():", RAND_MAX);
    for (int i = 0; i < 4; i++) printf(" %d", rand());
    printf("\ninfo sizeof(long) %d\n", (int)sizeof(long));
    printf("use printf %zu %lld %1.3f %.17g\n", (size_t)123, 1LL << 40, 2.0005, 0.1);
    return 0;
}
