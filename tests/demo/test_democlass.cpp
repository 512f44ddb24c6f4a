// The demo's resource classes, through the resource manager as the program uses them.
#include <gtest/gtest.h>

#include <string>

#include "demo/democlass.h"
#include "demo/demodata.h"
#include "support/demodata.h"
#include "support/imagefixtures.h"
#include "support/testsupport.h"
#include "support/xmbuild.h"
#include "vantel/vantel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The module entry of the archives: one pattern of two rows, given only as its two packed bytes.
std::string tinyModule() {
    XMFileDef def;
    XMPatternDef p;
    p.rows = 2;
    p.packed = std::string("\x80\x80", 2);
    def.patterns.push_back(p);
    return buildXM(def);
}

class ResourceClasses : public testing::Test {
  protected:
    void SetUp() override {
        // The program name is the prefix of the "Could not find resource" lines that the tests
        // compare.
        vtInitProg("vimbrel", "Solvenmark", "0.2", nullptr, nullptr);
        qvxInit();
        // Each test gets its own directory, and the archive is written inside it.
        dir = makeTempDir();
        path = dir + "/data.dat";
    }
    void TearDown() override {
        // The resource manager is closed before the directory that holds its archive is removed.
        vtResClose();
        removeTree(dir);
    }
    int init(const ArchiveEntries& entries) {
        EXPECT_TRUE(writeArchive(path, entries));
        // demoClassifyResource gives each entry its class from its name as the archive opens.
        return vtResInit(path.c_str(), nullptr, VTRES_INIT_PACK | VTRES_INIT_PRELOAD_DATA,
                         demoClassifyResource);
    }
    int preloadAll() {
        // The first call passes 1 and later calls pass 0 while the result is 1; the last result is
        // returned, 0 after a full run or an error code from a failing entry.
        int loaded = 0, total = 0, result = vtResPreload(1, &loaded, &total);
        while (result == 1) result = vtResPreload(0, &loaded, &total);
        return result;
    }
    std::string dir, path;
};

} // namespace

TEST_F(ResourceClasses, ChosenByExtension) {
    static const struct {
        const char* name;
        const VTResClass* cls;
    } cases[] = {
        {"a.JPG", &demoImageClass},   {"b.png", &demoImageClass},     {"c.jpeg", nullptr},
        {"nodot", nullptr},           {"e.tar.xm", &demoModuleClass}, {"f.Xm", &demoModuleClass},
        {"g.qmod", &demoModuleClass}, {"h.png.txt", nullptr},         {"i.", nullptr},
    };
    // Letter case is ignored (JPG, Xm), only the last extension counts (e.tar.xm, h.png.txt), and
    // "jpeg", no dot or a trailing dot give no class, yet each call still returns VTERR_OK.
    for (const auto& c : cases) {
        VTResource res{};
        std::string name = c.name;
        // A writable copy of the name, the only field set on the zeroed resource.
        res.name = &name[0];
        EXPECT_EQ(demoClassifyResource(&res), VTERR_OK) << c.name;
        EXPECT_EQ(res.resClass, c.cls) << c.name;
    }
    EXPECT_EQ(demoClassifyResource(nullptr), VTERR_NULLPTR);
}

// A picture that does not decode still counts as loaded; the program notices it when it
// fetches it.
TEST_F(ResourceClasses, UndecodablePictureLoadsWithoutData) {
    // 4*4*4 = 64 bytes, every one 0x80.
    std::vector<uint8_t> rgba(4 * 4 * 4, 0x80);
    ASSERT_EQ(init({{"good.png", writePng(4, 4, 4, rgba)},
                    {"bad.png", "not a picture"},
                    {"song.xm", tinyModule()},
                    {"notes.txt", "kept raw"}}),
              VTERR_OK);
    // The bad picture's message is printed during the preload, which still ends with 0.
    CaptureStderr();
    EXPECT_EQ(preloadAll(), 0);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("'bad.png' [0, 0, 0]: Image not of any known type, or corrupt\n"),
              std::string::npos)
        << err;
    SDL_Surface* good = (SDL_Surface*)vtFetchResource("good.png");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->format->BitsPerPixel, 32);
    QVXModule* song = (QVXModule*)vtFetchResource("song.xm");
    ASSERT_TRUE(song);
    EXPECT_EQ(song->nPatterns, 1);
    // Without a class a resource keeps its raw bytes; with one, only its object.
    EXPECT_NE(vtResFind("notes.txt")->flags & VTRES_RAW_LOADED, 0u);
    // Once decoded, the picture's raw bytes are no longer held.
    EXPECT_EQ(vtResFind("good.png")->data, nullptr);

    CaptureStderr();
    // An undecoded picture, a missing name and a resource without a class all fetch as null, each
    // with the same message.
    EXPECT_EQ(vtFetchResource("bad.png"), nullptr);
    EXPECT_EQ(vtFetchResource("missing.png"), nullptr);
    EXPECT_EQ(vtFetchResource("notes.txt"), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "vimbrel: Could not find resource 'bad.png'.\n"
                                   "vimbrel: Could not find resource 'missing.png'.\n"
                                   "vimbrel: Could not find resource 'notes.txt'.\n");
}

TEST_F(ResourceClasses, DamagedModuleStopsPreloading) {
    ASSERT_EQ(init({{"a.png", writePng(2, 2, 1, std::vector<uint8_t>(4, 9))},
                    {"song.xm", "Extended Module? no"},
                    {"b.png", writePng(2, 2, 1, std::vector<uint8_t>(4, 9))}}),
              VTERR_OK);
    CaptureStderr();
    // The damaged module ends the preload with its error.
    EXPECT_EQ(preloadAll(), VTERR_NOT_SUPPORTED);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("Not a FT2 Extended Module (XM), ident mismatch!\n"), std::string::npos);
    // b.png comes after the damaged entry in the archive, so it is never decoded.
    EXPECT_EQ(vtResFind("b.png")->classData, nullptr);
}
