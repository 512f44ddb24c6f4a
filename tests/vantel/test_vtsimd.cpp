// The choice of the vector kernels' level: VT_SIMD against what the CPU has, and the level
// the tests switch between.
#include <gtest/gtest.h>

#include <string>

#include "vantel/vantel.h"

#include "support/simdlevels.h"

TEST(SimdLevel, EnvironmentAsksForALevelUpToTheBest) {
    static const struct {
        const char* env;
        int best;
        int want;
        const char* note; // part of the note, "" for none
    } cases[] = {
        {nullptr, VT_SIMD_AVX2, VT_SIMD_AVX2, ""},
        {"", VT_SIMD_SSE2, VT_SIMD_SSE2, ""},
        {"none", VT_SIMD_AVX2, VT_SIMD_NONE, ""},
        {"sse2", VT_SIMD_AVX2, VT_SIMD_SSE2, ""},
        {"avx2", VT_SIMD_AVX2, VT_SIMD_AVX2, ""},
        {"sse2", VT_SIMD_SSE2, VT_SIMD_SSE2, ""},
        {"none", VT_SIMD_NONE, VT_SIMD_NONE, ""},
        // More than the CPU has: the best there is, and why.
        {"avx2", VT_SIMD_SSE2, VT_SIMD_SSE2, "VT_SIMD=avx2: not available here, using sse2"},
        {"sse2", VT_SIMD_NONE, VT_SIMD_NONE, "VT_SIMD=sse2: not available here, using none"},
        // Not a level (names are lower case): the best, and why.
        {"AVX2", VT_SIMD_SSE2, VT_SIMD_SSE2,
         "VT_SIMD=AVX2: not one of none, sse2, avx2; using sse2"},
        {"avx512", VT_SIMD_AVX2, VT_SIMD_AVX2, "not one of none, sse2, avx2; using avx2"},
        {"sse", VT_SIMD_AVX2, VT_SIMD_AVX2, "not one of"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        char note[160] = "junk";
        EXPECT_EQ(vtSimdChoose(c.env, c.best, note, sizeof note), c.want);
        if (c.note[0] == '\0') {
            EXPECT_STREQ(note, "");
        } else {
            EXPECT_NE(std::string(note).find(c.note), std::string::npos) << note;
        }
    }
}

TEST(SimdLevel, NoteIsCutToItsBuffer) {
    char note[12];
    EXPECT_EQ(vtSimdChoose("avx2", VT_SIMD_SSE2, note, sizeof note), VT_SIMD_SSE2);
    EXPECT_STREQ(note, "VT_SIMD=avx");
    std::string longValue(500, 'x');
    char wide[160];
    vtSimdChoose(longValue.c_str(), VT_SIMD_SSE2, wide, sizeof wide);
    EXPECT_LT(std::string(wide).size(), sizeof wide);
}

TEST(SimdLevel, Names) {
    EXPECT_STREQ(vtSimdLevelName(VT_SIMD_NONE), "none");
    EXPECT_STREQ(vtSimdLevelName(VT_SIMD_SSE2), "sse2");
    EXPECT_STREQ(vtSimdLevelName(VT_SIMD_AVX2), "avx2");
    EXPECT_EQ(vtSimdLevelName(-1), nullptr);
    EXPECT_EQ(vtSimdLevelName(VT_SIMD_LEVELS), nullptr);
}

// The vector build on x86-64 always has SSE2, and AVX2 exactly when the CPU has it; the
// plain build has only the scalar kernels.
TEST(SimdLevel, BestLevelIsWhatTheCpuAndTheBuildHave) {
#if !VT_VEC
    EXPECT_EQ(vtSimdBestLevel(), VT_SIMD_NONE);
    EXPECT_TRUE(vectorLevels().empty());
#elif defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ(vtSimdBestLevel(), __builtin_cpu_supports("avx2") ? VT_SIMD_AVX2 : VT_SIMD_SSE2);
    EXPECT_FALSE(vectorLevels().empty());
#else
    EXPECT_GE(vtSimdBestLevel(), VT_SIMD_SSE2);
#endif
    EXPECT_LE(vtSimdLevel(), vtSimdBestLevel());
}

TEST(SimdLevel, SetLevelStaysWithinTheBestAndGivesThePrevious) {
    const int start = vtSimdLevel();
    EXPECT_EQ(vtSimdSetLevel(VT_SIMD_NONE), start);
    EXPECT_EQ(vtSimdLevel(), VT_SIMD_NONE);
    EXPECT_EQ(vtSimdSetLevel(VT_SIMD_LEVELS + 5), VT_SIMD_NONE);
    EXPECT_EQ(vtSimdLevel(), vtSimdBestLevel());
    vtSimdSetLevel(-3);
    EXPECT_EQ(vtSimdLevel(), VT_SIMD_NONE);
    {
        UseSimdLevel use(vtSimdBestLevel());
        EXPECT_EQ(vtSimdLevel(), vtSimdBestLevel());
    }
    EXPECT_EQ(vtSimdLevel(), VT_SIMD_NONE);
    vtSimdSetLevel(start);
    EXPECT_EQ(vtSimdLevel(), start);
}
