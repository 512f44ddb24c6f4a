// mkdata: makes the demo's data archive from code alone.
//
//   mkdata OUT.dat                 writes the PACK archive with every resource of the demo
//   mkdata --preview DIR [--all]   writes DIR/contact-sheet.png and a half-size copy
//                                  contact-sheet-small.png (and with --all one file per
//                                  picture, per frame and per scene mock-up) to look at
//
// The output depends on nothing but this program: no clock, no environment, fixed
// generator states, so two runs give the same bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/archive.h"

using namespace mk;

static bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
        return false;
    }
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = fclose(f) == 0 && ok;
    if (!ok) fprintf(stderr, "mkdata: error writing %s\n", path.c_str());
    return ok;
}

static std::string frameName(int number) {
    char name[32];
    snprintf(name, sizeof name, "%08d.jpg", number);
    return name;
}

static int makeArchive(const char* path) {
    Fonts fonts;
    if (!loadFonts(fonts)) return 1;
    std::vector<Entry> entries;
    std::vector<uint8_t> song;
    if (!makeSong(song)) return 1;
    entries.push_back({"vimbrel.xm", std::move(song)});
    PictureSet set;
    paintPictures(fonts, set);
    entries.push_back({"morvak.png", encodePng(toGrey8(set.heights))});
    for (const auto& p : set.rgba) entries.push_back({p.first, encodePng(toRgba8(p.second))});
    for (int i = 0; i < FRAME_COUNT; i++)
        entries.push_back({frameName(i + 1), encodeJpeg(toRgb8(paintFrame(i)), 88)});
    // Written beside the target and renamed at the end, so that a failed run never leaves
    // a partial archive that the build would take as up to date.
    std::string part = std::string(path) + ".part";
    if (!writeArchive(part.c_str(), entries)) {
        remove(part.c_str());
        return 1;
    }
    remove(path);
    if (rename(part.c_str(), path) != 0) {
        fprintf(stderr, "mkdata: cannot rename %s to %s\n", part.c_str(), path);
        return 1;
    }
    return 0;
}

static int makePreview(const std::string& dir, bool all) {
    Fonts fonts;
    if (!loadFonts(fonts)) return 1;
    PictureSet set;
    paintPictures(fonts, set);
    std::vector<Picture> frames(FRAME_COUNT);
    if (all) {
        for (int i = 0; i < FRAME_COUNT; i++) frames[i] = paintFrame(i);
    } else {
        for (int i : previewFrameIndices()) frames[i] = paintFrame(i);
    }
    if (all) {
        if (!writeFile(dir + "/morvak.png", encodePng(toGrey8(set.heights)))) return 1;
        for (const auto& p : set.rgba)
            if (!writeFile(dir + "/" + p.first, encodePng(toRgba8(p.second)))) return 1;
        for (int i = 0; i < FRAME_COUNT; i++)
            if (!writeFile(dir + "/" + frameName(i + 1), encodeJpeg(toRgb8(frames[i]), 88)))
                return 1;
        int n = 0;
        for (const auto& m : sceneMockups(set, frames)) {
            char name[32];
            snprintf(name, sizeof name, "/mock-%02d.png", ++n);
            if (!writeFile(dir + name, encodePng(toRgb8(m.second)))) return 1;
        }
    }
    Picture sheet = contactSheet(set, frames, fonts.sans);
    if (!writeFile(dir + "/contact-sheet.png", encodePng(toRgb8(sheet)))) return 1;
    return writeFile(dir + "/contact-sheet-small.png", encodePng(toRgb8(downsample(sheet, 2)))) ? 0
                                                                                                : 1;
}

int main(int argc, char** argv) {
    if (argc == 2 && argv[1][0] != '-') return makeArchive(argv[1]);
    if ((argc == 3 || argc == 4) && strcmp(argv[1], "--preview") == 0) {
        bool all = argc == 4 && strcmp(argv[3], "--all") == 0;
        if (argc == 4 && !all) goto usage;
        return makePreview(argv[2], all);
    }
usage:
    fprintf(stderr, "usage: mkdata OUT.dat\n       mkdata --preview DIR [--all]\n");
    return 2;
}
