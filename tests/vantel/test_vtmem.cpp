/*
 * Tests the allocation and string helpers: duplication with empty and null input, formatted
 * duplication whose buffer must grow to fit the result, zero-filled allocation and reallocation,
 * and vtGetIntVal's parsing of hexadecimal and decimal text.
 */
#include <gtest/gtest.h>

#include <string>

#include "vantel/vantel.h"

TEST(Memory, StrDup) {
    char* empty = vtStrDup("");
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    vtFree(empty);
    // Null input gives null instead of a copy, and vtFree accepts null.
    EXPECT_EQ(vtStrDup(nullptr), nullptr);
    vtFree(nullptr);
}

TEST(Memory, StrDupPrintfGrowsToFit) {
    char* joined = vtStrDupPrintf("%s%s", "DATA/", "res.txt");
    EXPECT_STREQ(joined, "DATA/res.txt");
    vtFree(joined);
    std::string hundred(100, 'x');
    char* longText = vtStrDupPrintf("%s", hundred.c_str());
    EXPECT_EQ(std::string(longText), hundred);
    vtFree(longText);
}

TEST(Memory, ZeroFilledAllocations) {
    unsigned char* a = (unsigned char*)vtMalloc0(32);
    int* b = (int*)vtCalloc(8, sizeof(int));
    for (int i = 0; i < 32; i++) EXPECT_EQ(a[i], 0);
    for (int i = 0; i < 8; i++) EXPECT_EQ(b[i], 0);
    a = (unsigned char*)vtRealloc(a, 64);
    // The first 32 bytes keep their zeros when the block grows.
    EXPECT_EQ(a[31], 0);
    vtFree(a);
    vtFree(b);
}

TEST(Memory, GetIntVal) {
    static const struct {
        const char* text;
        int result;
        unsigned value;
    } cases[] = {
        {"$ff", 1, 255}, {"0x10", 1, 16}, {"10", 1, 10}, {"0X10", 1, 0}, {"zz", 0, 12345},
    };
    for (const auto& c : cases) {
        // Preset so that a failed parse, as for "zz", visibly leaves the value alone.
        unsigned value = 12345;
        EXPECT_EQ(vtGetIntVal(c.text, &value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}
