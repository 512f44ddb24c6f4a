// mkdata: makes the demo's data archive from code alone.
//
//   mkdata OUT.dat                 writes the PACK archive with every resource of the demo
//   mkdata --preview DIR [--all]   writes DIR/contact-sheet.png and a half-size copy
//                                  contact-sheet-small.png (and with --all one file per
//                                  picture, per frame and per scene mock-up) to look at
//   mkdata --icons DIR             writes the program's icon as DIR/vimbrel-SIZE.png in the
//                                  sizes desktops ask for, and DIR/vimbrel.svg
//
// The output depends on nothing but this program: no clock, no environment, fixed
// generator states, so two runs give the same bytes.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/mkdata/mkdata.h"
#include "tools/mkdata/archive.h"
#include "tools/toolsetup.h"

using namespace mk;

// Runs open, write and commit in order and stops at the first that fails, so nothing is committed
// after a failed write; the failure is reported with the path and the output's own error text.
static bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    tool::Output out;
    if (out.open(path) && out.write(bytes.data(), bytes.size()) && out.commit()) return true;
    tool::fail(path, out.error());
    return false;
}

// The number is zero-padded to eight digits; callers pass the 0-based frame index plus one, so
// frame 0 is stored as 00000001.jpg and frame 41 as 00000042.jpg.
static std::string frameName(int number) {
    char name[32];
    snprintf(name, sizeof name, "%08d.jpg", number);
    return name;
}

// Entries go into the archive in a fixed order: the song, the greyscale height map as morvak.png,
// each RGBA picture under its own name, then every frame as a JPEG at quality 88. Only after the
// whole archive is written to part is it moved over path, so any earlier failure returns 1 without
// touching path.
static int makeArchiveAs(const std::string& part, const char* path) {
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
    if (!writeArchive(part.c_str(), entries)) return 1;
    int err = tool::replaceWith(part, path);
    return err ? tool::fail(path, strerror(err)) : 0;
}

static int makeArchive(const char* path) {
    // Written beside the target and renamed at the end, so that a failed run never leaves
    // a partial archive that the build would take as up to date; made first, so that an
    // unwritable target fails before the work.
    std::string real, part;
    // An empty reason means success; real and part are then filled in, and the rest of the run
    // uses real rather than the path as given.
    std::string why = tool::prepareReplacement(path, &real, &part);
    if (!why.empty()) return tool::fail(path, why);
    int status = makeArchiveAs(part, real.c_str());
    // On any failure, including a failed rename, the temporary is removed here; on success it has
    // already become the target.
    if (status != 0) tool::removeTemp(part);
    return status;
}

static int makePreview(const std::string& dir, bool all) {
    int err = tool::makeFolders(dir);
    if (err) return tool::fail(dir, strerror(err));
    Fonts fonts;
    if (!loadFonts(fonts)) return 1;
    PictureSet set;
    paintPictures(fonts, set);
    // Holds FRAME_COUNT entries either way, indexed by frame number; without --all only the frames
    // that previewFrameIndices lists are painted, and the rest stay default-constructed Pictures.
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
        // Mock-ups are numbered from 1 in the order sceneMockups returns them, giving mock-01.png,
        // mock-02.png and so on; the name carries its own leading slash.
        int n = 0;
        for (const auto& m : sceneMockups(set, frames)) {
            char name[32];
            snprintf(name, sizeof name, "/mock-%02d.png", ++n);
            if (!writeFile(dir + name, encodePng(toRgb8(m.second)))) return 1;
        }
    }
    // The contact sheet is written in both modes, and the half-size copy is downsampled from this
    // same picture by a factor of 2.
    Picture sheet = contactSheet(set, frames, fonts.sans);
    if (!writeFile(dir + "/contact-sheet.png", encodePng(toRgb8(sheet)))) return 1;
    return writeFile(dir + "/contact-sheet-small.png", encodePng(toRgb8(downsample(sheet, 2)))) ? 0
                                                                                                : 1;
}

// Each group of three bytes becomes four six-bit digits, and a short last group is padded with
// '='. For the single byte 0x4D, v is 0x4D0000, whose top two fields are 19 and 16, giving "TQ==".
// An empty input gives an empty string.
static std::string base64(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = (uint32_t)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (uint32_t)bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) v |= bytes[i + 2];
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
    }
    return out;
}

// The icon in every size of the desktop's icon theme; the SVG, for the scalable slot,
// carries the largest one.
static int makeIcons(const std::string& dir) {
    int err = tool::makeFolders(dir);
    if (err) return tool::fail(dir, strerror(err));
    static const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    std::vector<uint8_t> largest;
    for (int size : sizes) {
        std::vector<uint8_t> png = encodePng(toRgba8(paintIcon(size)));
        if (!writeFile(dir + "/vimbrel-" + std::to_string(size) + ".png", png)) return 1;
        // The sizes ascend, so after the loop this holds the 256-pixel PNG, which the SVG below
        // declares as 256 by 256.
        largest = png;
    }
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"256\" "
                      "height=\"256\" viewBox=\"0 0 256 256\">\n"
                      "<title>Solvenmark</title>\n"
                      "<image width=\"256\" height=\"256\" xlink:href=\"data:image/png;base64," +
                      base64(largest) + "\"/>\n</svg>\n";
    return writeFile(dir + "/vimbrel.svg", std::vector<uint8_t>(svg.begin(), svg.end())) ? 0 : 1;
}

enum { OPT_HELP, OPT_VERSION, OPT_PREVIEW, OPT_ALL, OPT_ICONS };

static const KWOptArg kOptions[] = {
    {OPT_HELP, 'h', "help", "Show this help (also -?)", 0},
    {OPT_VERSION, 0, "version", "Show the program's name and version", 0},
    {OPT_PREVIEW, 0, "preview",
     "Write the contact sheets into this folder instead (made if missing)", KWOPT_HAS_ARG},
    {OPT_ALL, 0, "all", "With --preview, also one file per picture, frame and scene mock-up", 0},
    {OPT_ICONS, 0, "icons", "Write the program's icon in every size into this folder instead",
     KWOPT_HAS_ARG},
};
static const int kNumOptions = (int)(sizeof(kOptions) / sizeof(kOptions[0]));

// These are set only by the callbacks during kw_args_process and read by main afterwards; a
// repeated --preview or --icons keeps its last value.
static bool gHelp = false, gVersion = false, gAll = false;
static const char* gPreview = nullptr;
static const char* gIcons = nullptr;
static std::vector<std::string> gArgs;

static int onOption(int id, const char* value, const char*) {
    if (id == OPT_HELP) gHelp = true;
    if (id == OPT_VERSION) gVersion = true;
    if (id == OPT_PREVIEW) gPreview = value;
    if (id == OPT_ALL) gAll = true;
    if (id == OPT_ICONS) gIcons = value;
    return 1;
}

// Positional arguments are kept in order; main accepts exactly one, the archive name, and only
// when neither --preview nor --icons is given.
static int onArgument(const char* arg) {
    gArgs.push_back(arg);
    return 1;
}

int main(int argc, char** argv) {
    tool::init("mkdata", "Solvenmark data generator");
    tool::Args args(argc, argv, kOptions, kNumOptions);
    if (!kw_args_process(args.argc(), args.argv(), kOptions, kNumOptions, onOption, onArgument, 1))
        return tool::usageError();
    // The checks run in a fixed order: help wins over everything, then version; --icons rejects
    // any other mode, --preview rejects an archive name, and --all on its own is a usage error.
    if (gHelp) {
        printf("Usage: mkdata OUT.dat\n"
               "       mkdata --preview DIR [--all]\n"
               "       mkdata --icons DIR\n"
               "Makes the demo's data archive (or contact sheets to look at) from code alone.\n");
        kw_args_help(stdout, kOptions, kNumOptions);
        return 0;
    }
    if (gVersion) return tool::printVersion();
    tool::noteInput(VT_FONT_SANS_BOLD);
    tool::noteInput(VT_FONT_SERIF_BOLD);
    if (gIcons) {
        if (gPreview || gAll || !gArgs.empty()) return tool::usageError("--icons goes alone");
        return makeIcons(gIcons);
    }
    if (gPreview) {
        if (!gArgs.empty()) return tool::usageError("--preview takes no archive name");
        return makePreview(gPreview, gAll);
    }
    if (gAll) return tool::usageError("--all belongs to --preview");
    if (gArgs.size() != 1) return tool::usageError("give one archive name to write");
    return makeArchive(gArgs[0].c_str());
}
