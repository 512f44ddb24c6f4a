// Prints the math-library results the demo depends on, so that the output of a Linux build
// and of a Windows build can be compared line by line (scripts/build-win.sh does).
//
// Lines starting with "use" are the values the program actually uses, computed as the
// program computes them (sine table entries, voice frequencies, the scenes' sines): these
// must be the same on every platform. Lines starting with "bits" are raw results of sin,
// sinf and pow that the program does not use as they are; glibc and the mingw-w64 runtime
// differ in the last bit there (sinf for about 1.5% of the scenes' angles). Lines starting
// with "info" show known differences (rand, the size of long) that the code must not
// depend on.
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

// 2048 sin(2 pi i / 256) with the angle rounded to single precision first.
void sineTable() {
    for (int i = 0; i < 256; i++) {
        float angle = (float)(2 * kPi * i / 256);
        double s = sin(angle);
        float sf = sinf(angle);
        printf("use sine %d %d\n", i, (int)(2048 * s));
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

float lerpLinear(float start, float end, float duration, float t) {
    float s = t / duration;
    return start + s * (end - start);
}

// The sines of the scenes, written as the scenes write them, at every millisecond of each
// scene's window: the float values themselves must agree, not only what they round to.
// sinf is printed beside them for comparison only: the scenes do not use it.
void scenes() {
    for (int e = 0; e <= 15000; e++) { // scenes 2 (to 5 s) and 5: the logo and greetings sway
        float a = (float)(e / 150.0);
        float sa = (float)sin((double)a), sb = (float)sin((double)(a + 0.2f));
        printf("use sway %d %08x %08x\n", e, bits(sa), bits(sb));
        printf("bits sway-sinf %d %08x %08x\n", e, bits(sinf(a)), bits(sinf(a + 0.2f)));
    }
    for (int e = 0; e <= 10000; e++) { // scene 3: the light's height
        float y = (float)(80 + 0.5 * sin(lerpLinear(40, 120, 10000, (float)e)));
        printf("use light %d %08x\n", e, bits(y));
    }
    for (int t = 20000; t <= 45000; t++) { // scene 4: the breathing zoom, on demo time
        float q = (float)(sin(t / 250.0) + 1);
        printf("use breath %d %08x %d %d\n", t, bits(q), (int)(q * 50), (int)(q * 25));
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
