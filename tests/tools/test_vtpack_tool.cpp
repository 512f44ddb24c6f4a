// The vtpack tool run as a process: usage, a create/list/verify/extract round trip, name
// checks on create, damaged archives, and extraction of hostile entry names.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/packbytes.h"
#include "support/testsupport.h"
#include "vantel/vantel.h"

namespace fs = std::filesystem;

namespace {

// Fixture giving each test a fresh temporary folder, removed afterwards; run starts vtpack with
// only the arguments, so the tests build absolute paths from dir wherever a file must be found.
class ToolTest : public testing::Test {
  protected:
    std::string dir;
    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override { removeTree(dir); }
    ProcessResult run(const std::vector<std::string>& args) {
        return runProcess(VT_VTPACK_EXE, args);
    }
    // Creates any missing parent folders first, so nested names such as "src/sub/deep.dat" work,
    // and returns the full path so the result can go straight into an argument list.
    std::string put(const std::string& rel, const std::string& bytes) {
        std::string path = dir + "/" + rel;
        fs::create_directories(fs::path(path).parent_path());
        writeFile(path, bytes);
        return path;
    }
};

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Every path under root, relative to it.
std::set<std::string> treeOf(const std::string& root) {
    // Lists folders as well as files (for example "a" and "a/b" in the extraction test), and
    // generic_string keeps forward slashes on every platform, so the expected sets compare the
    // same way everywhere.
    std::set<std::string> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        out.insert(e.path().lexically_relative(root).generic_string());
    return out;
}

} // namespace

TEST_F(ToolTest, HelpAndBadUsage) {
    for (const char* opt : {"-h", "--help"}) {
        ProcessResult r = run({opt});
        EXPECT_EQ(r.status, 0) << opt;
        EXPECT_EQ(r.err, "") << opt;
        // rfind with position 0 only matches at the start, so this checks that the help begins
        // with the four usage lines in this order.
        EXPECT_EQ(r.out.rfind("Usage: vtpack create ARCHIVE FILE...\n"
                              "       vtpack list ARCHIVE\n"
                              "       vtpack extract ARCHIVE [NAME...] [-C DIR]\n"
                              "       vtpack verify ARCHIVE\n",
                              0),
                  0u)
            << opt;
    }
    // Each is a usage error rather than a file error: no command, an unknown command, a missing or
    // extra archive, create without files, -C without a folder, and -C given twice; all must exit
    // 2 with nothing on standard output.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frob"},
        {"list"},
        {"list", "a.pak", "b.pak"},
        {"verify"},
        {"create", "a.pak"},
        {"extract", "a.pak", "-C"},
        {"extract", "a.pak", "-C", "d", "-C", "e"},
    };
    for (const auto& args : bad) {
        ProcessResult r = run(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("vtpack: ", 0), 0u) << r.err;
        EXPECT_TRUE(contains(r.err, "\nTry 'vtpack --help'.\n")) << r.err;
    }
}

TEST_F(ToolTest, RoundTripKeepsEveryByte) {
    // The inputs cover 200000 incompressible noise bytes (seed 11), highly compressible text, an
    // empty file and NUL bytes in a subfolder; entries take only the base name, so deep.dat loses
    // its "sub" folder.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"src/noise.bin", noiseBytes(200000, 11)},
        {"src/text.txt", std::string(10000, 'a') + "tail\n"},
        {"src/empty", ""},
        {"src/sub/deep.dat", std::string("\0\1\2\3", 4)},
    };
    std::vector<std::string> args = {"create", dir + "/t.pak"};
    for (const auto& f : files) args.push_back(put(f.first, f.second));
    ProcessResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    // The archive is opened through the library because the packed sizes shown by list cannot be
    // predicted here; entries are expected in argument order along the next chain.
    VTPackFile* pack = nullptr;
    ASSERT_EQ(vtPackOpen((dir + "/t.pak").c_str(), &pack, 1), VTERR_OK);
    std::string expected = "NAME                              UNPACKED     PACKED FLAGS\n";
    const VTPackEntry* e = pack->entries;
    for (const auto& f : files) {
        ASSERT_NE(e, nullptr);
        std::string base = fs::path(f.first).filename().string();
        EXPECT_STREQ(e->name, base.c_str());
        char line[128];
        // List columns: the name padded to 31, both sizes right-aligned in 10, and zero flags;
        // "text.txt" with 10005 bytes gives its size as "     10005".
        snprintf(line, sizeof line, "%-31s %10u %10u 0x00000000\n", base.c_str(),
                 (unsigned)f.second.size(), e->packedSize);
        expected += line;
        e = e->next;
    }
    vtPackClose(pack);
    r = run({"list", dir + "/t.pak"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);

    r = run({"verify", dir + "/t.pak"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "noise.bin: OK, 200000 bytes\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "4 entries, 0 failed\n")) << r.out;

    r = run({"extract", dir + "/t.pak", "-C", dir + "/out"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Extraction flattens nothing further: the four base names appear directly under out, with no
    // sub folder for deep.dat.
    EXPECT_EQ(treeOf(dir + "/out"),
              (std::set<std::string>{"noise.bin", "text.txt", "empty", "deep.dat"}));
    for (const auto& f : files)
        EXPECT_EQ(readFile(dir + "/out/" + fs::path(f.first).filename().string()), f.second)
            << f.first;

    r = run({"extract", dir + "/t.pak", "-C", dir + "/one", "text.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(treeOf(dir + "/one"), (std::set<std::string>{"text.txt"}));
    // Entry names may also come before -C; one name that matches no entry makes the run fail with
    // status 1.
    r = run({"extract", dir + "/t.pak", "nothere", "-C", dir + "/two"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "no entry named 'nothere'")) << r.err;
}

TEST_F(ToolTest, CreateChecksNamesBeforeWriting) {
    // 31 bytes is the longest allowed entry name, so the 32-byte one is refused; in each failing
    // case the archive must not exist afterwards, which shows every name and input is checked
    // before anything is written.
    const std::string name31(31, 'n'), name32(32, 'n');
    std::string archive = dir + "/c.pak";
    ProcessResult r = run({"create", archive, put(name31, "ok"), put(name32, "long")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "vtpack: entry name '" + name32 + "' is 32 bytes long; at most 31 are allowed\n");
    EXPECT_FALSE(fs::exists(archive));

    r = run({"create", archive, put("a/same", "1"), put("b/same", "2")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "would both be entry 'same'")) << r.err;
    EXPECT_FALSE(fs::exists(archive));

    r = run({"create", archive, put("fine", "1"), dir + "/missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vtpack: " + dir + "/missing: No such file or directory\n");
    EXPECT_FALSE(fs::exists(archive));

    // The 31-byte file from the first call is reused alone, proving the limit is inclusive and the
    // result verifies.
    r = run({"create", archive, dir + "/" + name31});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run({"verify", archive});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ToolTest, VerifyAndListReportDamage) {
    PackItem good = packItem("good", "fine data");
    PackItem bad = packItem("bad", std::string(2000, 'b'));
    // Flipping one bit near the end of the compressed stream damages only "bad"; verify still
    // reports "good" and counts one failure.
    bad.stream[bad.stream.size() - 2] ^= 1;
    std::string archive = put("d.pak", packBytes({good, bad}));
    ProcessResult r = run({"verify", archive});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "good: OK, 9 bytes\nbad: FAILED, Error in compression\n2 entries, 1 failed\n");
    EXPECT_EQ(r.err, "vtpack: Could not inflate entry 'bad' in PACK file.\n");
    r = run({"extract", archive, "-C", dir + "/out"});
    EXPECT_EQ(r.status, 1);
    // Extraction keeps going past the damaged entry but leaves no partial "bad" file behind.
    EXPECT_EQ(treeOf(dir + "/out"), (std::set<std::string>{"good"}));

    r = run({"list", put("not.pak", "this is not an archive")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vtpack: " + dir + "/not.pak: File is not a PACK\n");
}

// Hostile names are refused one by one and the rest is extracted; nothing appears outside
// the target, and a symbolic link already in the target is not followed.
TEST_F(ToolTest, ExtractWritesNothingOutsideTheTarget) {
    // The process id keeps the path unique per run, and it must stay within the 31-byte name limit
    // so the entry is refused for being absolute, not for its length.
    const std::string absolute = "/tmp/vtpk-abs-" + std::to_string(getpid());
    ASSERT_LT(absolute.size(), 32u);
    // Checked first, so the later exists test can only be true if the tool wrote there.
    ASSERT_FALSE(fs::exists(absolute));
    const std::vector<std::string> hostile = {
        "../x", "../../x", "a/../../x", "..\\x",      absolute,   ".",
        "..",   "",        "c:x",       "sub/ok.txt", "bell\x07",
    };
    std::vector<PackItem> items;
    for (const std::string& name : hostile) items.push_back(packItem(name, "evil " + name));
    items.push_back(packItem("ok.txt", "good"));
    items.push_back(packItem("link.txt", "overwritten"));
    // A second "ok.txt" is skipped, so the first entry's "good" must survive.
    items.push_back(packItem("ok.txt", "second of the name"));
    std::string archive = put("t.pak", packBytes(items));
    put("outside.txt", "original");
    std::string target = dir + "/a/b/target";
    fs::create_directories(target);
#ifdef _WIN32
    const bool withLink = false; // making symbolic links takes privileges on Windows
#else
    const bool withLink = true;
    // The link points outside the target; extraction must not write through it and instead reports
    // an error for that path.
    fs::create_symlink(dir + "/outside.txt", target + "/link.txt");
#endif

    ProcessResult r = run({"extract", archive, "-C", target});
    fs::path absPath(absolute);
    // The stray file is removed before the expectation, so a failing run does not leave it in
    // /tmp.
    bool absWritten = fs::exists(absPath);
    if (absWritten) fs::remove(absPath);
    EXPECT_FALSE(absWritten);
    EXPECT_EQ(r.status, 1);
    for (const char* shown : {"'../x'", "'../../x'", "'a/../../x'", "'..\\x'", "'.'", "'..'", "''",
                              "'c:x'", "'sub/ok.txt'", "'bell\\x07'"})
        EXPECT_TRUE(contains(r.err, std::string("refused entry ") + shown)) << shown << r.err;
    EXPECT_TRUE(contains(r.err, "refused entry '" + absolute + "'")) << r.err;
    EXPECT_TRUE(contains(r.err, "skipped entry 'ok.txt': an earlier entry has the same name"))
        << r.err;
    EXPECT_EQ(contains(r.err, "vtpack: " + target + "/link.txt: "), withLink) << r.err;
    // The whole tree under dir is compared, so any file a hostile name produced anywhere would
    // show up as an extra entry.
    EXPECT_EQ(treeOf(dir), (std::set<std::string>{"t.pak", "outside.txt", "a", "a/b", "a/b/target",
                                                  "a/b/target/ok.txt", "a/b/target/link.txt"}));
    EXPECT_EQ(readFile(target + "/ok.txt"), "good");
    EXPECT_EQ(readFile(dir + "/outside.txt"), "original");
    if (withLink)
        EXPECT_TRUE(fs::is_symlink(target + "/link.txt"));
    else
        EXPECT_EQ(readFile(target + "/link.txt"), "overwritten");
}

// A failed create leaves the archive that was there byte for byte, and an archive is never
// packed into itself.
TEST_F(ToolTest, FailedCreateKeepsTheOldArchive) {
    std::string archive = dir + "/t.dat";
    std::string a = put("a", "first");
    // A first archive is made so each failing create below has existing bytes to preserve.
    ASSERT_EQ(run({"create", archive, a}).status, 0);
    const std::string before = readFile(archive);
    fs::create_directory(dir + "/folder");
    const struct {
        std::vector<std::string> inputs;
        std::string err;
    } cases[] = {
        {{a, dir + "/nosuchfile"}, dir + "/nosuchfile: No such file or directory"},
        {{a, dir + "/folder"}, dir + "/folder: Is a directory"},
        {{a, archive}, archive + ": is the archive being written; not packed into itself"},
    };
    // Each case names a valid input first, so the failure comes from the second input after work
    // on the archive may have begun.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"create", archive};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        ProcessResult r = run(args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, "vtpack: " + c.err + "\n");
        EXPECT_EQ(readFile(archive), before) << c.err;
    }
    // Nothing but the two files and the folder: no temporary file is left.
    EXPECT_EQ(treeOf(dir), (std::set<std::string>{"a", "t.dat", "folder"}));
    // The archive named as its own only input, before it exists, is a missing file.
    ProcessResult r = run({"create", dir + "/new.dat", dir + "/new.dat"});
    // The archive does not exist yet, so it is reported as a missing input and no file is created.
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir + "/new.dat"));
}

// Without -C the entries land in the working folder, like tar; an entry named like the
// archive itself is refused instead of truncating the archive being read.
TEST_F(ToolTest, ExtractIntoTheWorkingFolderAndNeverOntoTheArchive) {
    std::string archive =
        put("pack/a.pak", packBytes({packItem("one.txt", "1"), packItem("a.pak", "evil"),
                                     packItem("two.txt", "22")}));
    const std::string before = readFile(archive);
    // Run in the archive's own folder without -C, so entries land beside the archive; the "./" in
    // the message is how the entry's path in the working folder is shown.
    ProcessResult r = runProcess(VT_VTPACK_EXE, {"extract", "a.pak"}, {}, 0, dir + "/pack");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "vtpack: ./a.pak: is the archive being read; not overwritten\n");
    EXPECT_EQ(readFile(archive), before);
    // The refused entry does not stop the others: the entries before and after it are still
    // extracted.
    EXPECT_EQ(readFile(dir + "/pack/one.txt"), "1");
    EXPECT_EQ(readFile(dir + "/pack/two.txt"), "22");

    // The same refusal holds when -C names the archive's folder by an absolute path rather than
    // the working folder.
    r = run({"extract", archive, "-C", dir + "/pack"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "a.pak: is the archive being read")) << r.err;
    EXPECT_EQ(readFile(archive), before);
}
