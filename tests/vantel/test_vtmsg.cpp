/*
 * Tests the stderr message helpers and the usage banner: vtInitProg sets the name and texts they
 * print, and the global vtVerbosity decides which levels appear. The fixture reruns vtInitProg and
 * resets the level to 0, so each test starts from the same global state.
 */
#include <gtest/gtest.h>

#include <string>

#include "vantel/vantel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

class Messages : public testing::Test {
  protected:
    void SetUp() override {
        vtInitProg("prog", "Full Title", "1.5", "the authors", "the licence");
        vtVerbosity = 0;
    }
    void TearDown() override { vtVerbosity = 0; }
};

std::string bannerText() {
    FILE* f = tmpfile();
    vtPrintBanner(f, "shown", "[options]");
    // Reads back up to 512 bytes, then trims the string to what fread returned.
    std::string text(512, '\0');
    rewind(f);
    text.resize(fread(&text[0], 1, text.size(), f));
    fclose(f);
    return text;
}

} // namespace

TEST_F(Messages, LevelGatesMessageAndPrefix) {
    CaptureStderr();
    vtMsg(1, "hidden %d\n", 1);
    vtPrint(1, "hidden too\n");
    vtMsg(0, "shown %s\n", "always");
    vtError("error %d", 7);
    vtPrint(0, " same line\n");
    // vtMsg and vtError put the program name first and vtPrint does not; vtError adds no newline,
    // so the next print continues its line.
    EXPECT_EQ(GetCapturedStderr(), "prog: shown always\nprog: error 7 same line\n");

    vtVerbosity = 1;
    CaptureStderr();
    vtMsg(1, "now shown\n");
    vtPrint(1, "plain\n");
    vtMsg(2, "still hidden\n");
    EXPECT_EQ(GetCapturedStderr(), "prog: now shown\nplain\n");
}

TEST_F(Messages, BannerLayout) {
    EXPECT_EQ(bannerText(),
              "\nprog v1.5 (Full Title)\nthe authors\nthe licence\nUsage: shown [options]\n");
    vtInitProg("prog", "Full Title", "1.5", nullptr, nullptr);
    // A null author and licence still print as empty lines.
    EXPECT_EQ(bannerText(), "\nprog v1.5 (Full Title)\n\n\nUsage: shown [options]\n");
}
