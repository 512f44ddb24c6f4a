// The resource manager over small archives built by hand, with a fake resource class that
// records what its loader saw and counts loads and frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/packbytes.h"
#include "support/testsupport.h"
#include "vantel/vantel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Shared by the fake class callbacks and the tests. SetUp resets it for each test. The load and
// free counters let a test check that every class load was matched by a free.
struct FakeState {
    int nLoads = 0;
    int nFrees = 0;
    std::string failName; // the loader fails for this resource
    int failCode = VTERR_INVALID_DATA;
    std::string classifierFailName;
    std::vector<std::string> classified;
    std::vector<std::string> seen; // "name=bytes" as the loader read them
};
// The class callbacks are plain function pointers with no context argument, so they reach their
// settings and records through this global.
FakeState fake;

// Accepts only the exact extensions ".fk" and ".png". A null extension, as classify passes for a
// name without a dot, gives 0.
int fakeProbe(VTResource*, const char* ext) {
    return ext && (strcmp(ext, ".fk") == 0 || strcmp(ext, ".png") == 0);
}

// Reads the whole stream in one vtfRead and records it before checking for failure, so each failed
// retry still shows up in seen. On success the bytes become heap class data, which fakeFree
// releases.
int fakeLoad(VTResource* res) {
    fake.nLoads++;
    std::string bytes(vtfSize(res), '\0');
    // A zero-size stream skips the read, so a damaged entry is recorded as "name=" with nothing
    // after the '='.
    if (!bytes.empty()) {
        EXPECT_EQ(vtfRead(&bytes[0], 1, bytes.size(), res), bytes.size());
    }
    fake.seen.push_back(std::string(res->name) + "=" + bytes);
    // On failure classData is left as it was, and the error code is the loader's result.
    if (fake.failName == res->name) return fake.failCode;
    res->classData = vtStrDup(bytes.c_str());
    return VTERR_OK;
}

// nFrees is compared against nLoads and against the number of classed resources that a prune
// releases.
void fakeFree(VTResource* res) {
    fake.nFrees++;
    vtFree(res->classData);
}

// The last three slots stay null. partsClass below fills them with its decode, finish and drop
// functions.
const VTResClass fakeClass = {fakeProbe, fakeLoad, fakeFree, nullptr, nullptr, nullptr};

// Records every call in order. It fails before assigning a class when the name matches
// classifierFailName. Otherwise it attaches fakeClass only if the probe accepts the text from the
// last '.', so "a.txt" stays classless and the result is still VTERR_OK.
int classify(VTResource* res) {
    fake.classified.push_back(res->name);
    if (fake.classifierFailName == res->name) return VTERR_INVALID_DATA;
    if (fakeClass.probe(res, strrchr(res->name, '.'))) res->resClass = &fakeClass;
    return VTERR_OK;
}

// Expected stderr text: messages are prefixed with the program name and ": ".
std::string errLine(const std::string& msg) {
    return std::string(vtProgName) + ": " + msg;
}

// Every record of the list that holds res, from the head.
std::vector<VTResource*> listOf(VTResource* res) {
    while (res->prev->next) res = res->prev; // only the head's prev has no next
    // The list is circular one way only: the head's prev is the tail, and the tail's next is null.
    // Example with b, a, c: starting from c, c->prev is a and a->next is c, so go to a; a->prev is
    // b and b->next is a, so go to b; b->prev is c and c->next is null, so b is the head.
    std::vector<VTResource*> out;
    for (; res; res = res->next) out.push_back(res);
    return out;
}

// vtResFOpenMem takes ownership of its buffer, so the tests pass heap copies rather than literals.
char* heapText(const char* text) {
    return vtStrDup(text);
}

// Each test gets a fresh temporary directory and a reset FakeState. TearDown closes the manager so
// the next test's init does not get VTERR_ALREADY_INIT.
class ResTest : public testing::Test {
  protected:
    std::string dir;
    std::string err;

    void SetUp() override {
        dir = makeTempDir();
        fake = FakeState();
    }
    void TearDown() override {
        vtResClose();
        removeTree(dir);
    }
    // Writes the bytes from packBytes into the test directory and returns the path to pass to
    // init.
    std::string makePack(const std::vector<PackItem>& items, const std::string& name = "r.pak") {
        std::string path = dir + "/" + name;
        writeFile(path, packBytes(items));
        return path;
    }
    // Captures stderr around vtResInit into err, so tests can compare messages exactly. The
    // classifier defaults to classify, and nullptr is also accepted.
    int init(const std::string& path, int flags, VTResClassifier classifier = classify) {
        CaptureStderr();
        int rc = vtResInit(path.c_str(), nullptr, flags, classifier);
        err = GetCapturedStderr();
        return rc;
    }
    // Runs a whole preload: the restart call, then steps until the result is not 1.
    std::vector<int> preloadAll(int* loaded, int* total) {
        // The restart call runs before capture starts, so err holds only the messages of the
        // continuing steps. The 100-step cap keeps a preload that never returns anything but 1
        // from hanging the test.
        std::vector<int> results{vtResPreload(1, loaded, total)};
        CaptureStderr();
        for (int i = 0; i < 100 && results.back() == 1; i++)
            results.push_back(vtResPreload(0, loaded, total));
        err = GetCapturedStderr();
        return results;
    }
};

// The configuration most tests use. Under it every resource counts toward the preload total, and a
// classed resource drops its raw bytes after decoding unless it is persistent.
const int kProgramFlags = VTRES_INIT_PACK | VTRES_INIT_PRELOAD_DATA;

} // namespace

// Init registers the entries in archive order, classifies each one once and links them into the
// list. A second init is refused and changes nothing.
TEST_F(ResTest, InitRegistersTheDirectoryInOrder) {
    std::string path = makePack({packItem("b.fk", "bee", 0x12345), packItem("a.txt", "ay", 0),
                                 packItem("c.fk", "sea", VTRES_PERSIST)});
    ASSERT_EQ(kProgramFlags, 5);
    ASSERT_EQ(init(path, kProgramFlags), VTERR_OK);
    EXPECT_EQ(err, "");
    // The classifier is called for every entry, including one no class claims.
    EXPECT_EQ(fake.classified, (std::vector<std::string>{"b.fk", "a.txt", "c.fk"}));
    VTResource* b = vtResFind("b.fk");
    ASSERT_NE(b, nullptr);
    std::vector<VTResource*> list = listOf(b);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], b);
    // The head's prev is the tail, which is the shape listOf depends on.
    EXPECT_EQ(b->prev, list[2]);
    EXPECT_EQ(list[2]->next, nullptr);
    EXPECT_EQ(list[1], vtResFind("a.txt"));
    EXPECT_EQ(list[2], vtResFind("c.fk"));
    EXPECT_EQ(b->flags, 0x345u); // the low twelve bits only
    EXPECT_EQ(list[2]->flags, (uint32_t)VTRES_PERSIST);
    // size is the entry's content length: "bee" gives 3.
    EXPECT_EQ(b->size, 3u);
    // Init loads nothing. Data and stream operations stay null until a preload or open.
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(b->ops, nullptr);
    EXPECT_EQ(b->refCount, 0);
    EXPECT_EQ(b->resClass, &fakeClass);
    EXPECT_EQ(list[1]->resClass, nullptr);
    ASSERT_NE(vtResPackFile(), nullptr);
    EXPECT_STREQ(vtResPackFile()->fileName, path.c_str());
    // Lookups are exact and quiet.
    CaptureStderr();
    EXPECT_EQ(vtResFind("B.fk"), nullptr);
    EXPECT_EQ(vtResFind("b.f"), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");
    // Finding does not stamp the access time; vtResFOpen does.
    EXPECT_EQ(b->atime, 0);

    // The classifier call count staying at 3 shows the refused init did not classify the entries
    // again.
    EXPECT_EQ(init(path, kProgramFlags), VTERR_ALREADY_INIT);
    EXPECT_EQ(fake.classified.size(), 3u);
    EXPECT_EQ(vtResFind("b.fk"), b);
    EXPECT_EQ(listOf(b).size(), 3u);
}

// A failed init releases what it made, so the next one starts from an empty list.
TEST_F(ResTest, FailedInitLeavesNothingBehind) {
    std::string missing = dir + "/missing.pak";
    EXPECT_EQ(init(missing, kProgramFlags), VTERR_INIT_FAIL);
    EXPECT_EQ(err, errLine("Error opening PACK file '" + missing + "', #2: File open error\n"));
    EXPECT_EQ(vtResPackFile(), nullptr);

    std::string path =
        makePack({packItem("a.fk", "1"), packItem("b.fk", "2"), packItem("c.fk", "3")});
    // The failure on the second entry stops classification, so c.fk is never seen. Init returns
    // the classifier's error and discards the already registered a.fk.
    fake.classifierFailName = "b.fk";
    EXPECT_EQ(init(path, kProgramFlags), VTERR_INVALID_DATA);
    EXPECT_EQ(fake.classified, (std::vector<std::string>{"a.fk", "b.fk"}));
    EXPECT_EQ(vtResFind("a.fk"), nullptr);
    EXPECT_EQ(vtResPackFile(), nullptr);
    vtResClose(); // not initialised: does nothing

    fake.classifierFailName.clear();
    // The same archive now inits cleanly, which shows the failed attempt left nothing registered.
    ASSERT_EQ(init(path, kProgramFlags), VTERR_OK);
    ASSERT_NE(vtResFind("a.fk"), nullptr);
    EXPECT_EQ(listOf(vtResFind("a.fk")).size(), 3u);
    vtResClose();
    // Closing an already closed manager is harmless.
    vtResClose();
    EXPECT_EQ(vtResFind("a.fk"), nullptr);
    // Without a classifier the entries are still registered, just without classes.
    ASSERT_EQ(init(path, kProgramFlags, nullptr), VTERR_OK);
    EXPECT_EQ(listOf(vtResFind("a.fk")).size(), 3u);
}

// With a null path the default names are resolved against the current directory, which is the
// empty temporary directory here.
TEST_F(ResTest, DefaultNamesAndDirectoryMode) {
    int rc, rcDir;
    std::string out;
    {
        InDirectory inDir(dir);
        CaptureStderr();
        rc = vtResInit(nullptr, nullptr, VTRES_INIT_PACK, nullptr);
        out = GetCapturedStderr();
        // Directory mode reads DATA/res.txt, which is missing too.
        rcDir = vtResInit(nullptr, nullptr, 0, nullptr);
    }
    EXPECT_EQ(rc, VTERR_INIT_FAIL);
    EXPECT_EQ(out, errLine("Error opening PACK file 'data.pak', #2: File open error\n"));
    EXPECT_EQ(rcDir, VTERR_INIT_FAIL);

    std::string dataDir = dir + "/data/";
    ASSERT_TRUE(std::filesystem::create_directory(dataDir));
    // Index lines have the form name, a bar, then eight hex digits of flags.
    writeFile(dataDir + "res.txt", "a.png|00000002\nb.png|00000000\n");
    ASSERT_EQ(vtResInit(nullptr, dataDir.c_str(), 0, classify), VTERR_OK);
    EXPECT_EQ(vtResFind("a.png"), nullptr); // the index registers nothing
    // Directory mode does not run the classifier.
    EXPECT_TRUE(fake.classified.empty());
    int loaded = -1, total = -1;
    // With no registered resources the restart call reports zero counts and returns 0 at once.
    EXPECT_EQ(vtResPreload(1, &loaded, &total), 0);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(total, 0);
}

TEST_F(ResTest, EmptyArchivePreloadsNothing) {
    // An archive with no entries behaves like an empty directory: the restart call returns 0 at
    // once.
    ASSERT_EQ(init(makePack({}), kProgramFlags), VTERR_OK);
    int loaded = -1, total = -1;
    EXPECT_EQ(vtResPreload(1, &loaded, &total), 0);
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(total, 0);
}

TEST_F(ResTest, PreloadWithTheProgramsFlags) {
    ASSERT_EQ(init(makePack({packItem("one.fk", "first"), packItem("two.fk", "second", 4),
                             packItem("raw.bin", "third")}),
                   kProgramFlags),
              VTERR_OK);
    int loaded = -1, total = -1;
    // Each step after the restart handles one resource and returns 1 while more follow. The step
    // for the last resource returns 0, so three entries give 1 (restart), then 1, 1, 0.
    EXPECT_EQ(preloadAll(&loaded, &total), (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(err, "");
    EXPECT_EQ(loaded, 3);
    EXPECT_EQ(total, 3);
    // raw.bin has no class, so only the two .fk entries reach the loader.
    EXPECT_EQ(fake.seen, (std::vector<std::string>{"one.fk=first", "two.fk=second"}));
    // The one-second margin lets a ctime stamped during the preload still pass the check if the
    // clock ticked over since.
    time_t before = time(nullptr) - 1;

    VTResource* one = vtResFind("one.fk");
    EXPECT_EQ(one->flags, (uint32_t)VTRES_DATA_LOADED); // raw bytes released after decoding
    EXPECT_EQ(one->data, nullptr);
    EXPECT_STREQ((char*)one->classData, "first");
    // Preloading installs the archive's stream operations on the resource.
    EXPECT_EQ(one->ops, &vtPackOps);
    EXPECT_GE(one->ctime, before);

    VTResource* two = vtResFind("two.fk");
    EXPECT_EQ(two->flags, (uint32_t)(VTRES_PERSIST | VTRES_RAW_LOADED | VTRES_DATA_LOADED));
    ASSERT_NE(two->data, nullptr);
    EXPECT_EQ(std::string((char*)two->data, two->size), "second");

    VTResource* raw = vtResFind("raw.bin"); // no class: its raw bytes stay
    EXPECT_EQ(raw->flags, (uint32_t)VTRES_RAW_LOADED);
    ASSERT_NE(raw->data, nullptr);
    EXPECT_EQ(std::string((char*)raw->data, raw->size), "third");
    EXPECT_EQ(raw->classData, nullptr);

    // With the cursor past the end, a step without restart starts over.
    EXPECT_EQ(vtResPreload(0, &loaded, &total), 1);
    // The restart recounts the total and resets loaded to 0.
    EXPECT_EQ(loaded, 0);
    EXPECT_EQ(total, 3);
}

// Without the manager-wide flags only resources with their own preload flags count, but
// every resource is visited, so loaded can pass total.
TEST_F(ResTest, PreloadWithoutManagerFlagsCountsOwnFlags) {
    // Only two of the four entries' own flags count toward the total, and only n2.fk's flags lead
    // to class decoding. The others are visited too and get only their raw bytes.
    ASSERT_EQ(init(makePack({packItem("n0.fk", "zero", 0), packItem("n1.fk", "one", 1),
                             packItem("n2.fk", "two", 2), packItem("n4.fk", "four", 4)}),
                   VTRES_INIT_PACK),
              VTERR_OK);
    int loaded = -1, total = -1;
    EXPECT_EQ(preloadAll(&loaded, &total), (std::vector<int>{1, 1, 1, 1, 0}));
    EXPECT_EQ(total, 2);
    EXPECT_EQ(loaded, 4);
    EXPECT_EQ(fake.seen, (std::vector<std::string>{"n2.fk=two"}));
    EXPECT_EQ(vtResFind("n0.fk")->flags, (uint32_t)VTRES_RAW_LOADED);
    EXPECT_EQ(vtResFind("n1.fk")->flags, (uint32_t)(1 | VTRES_RAW_LOADED));
    EXPECT_EQ(vtResFind("n2.fk")->flags, (uint32_t)(2 | VTRES_DATA_LOADED));
    EXPECT_EQ(vtResFind("n4.fk")->flags, (uint32_t)(4 | VTRES_RAW_LOADED));
}

TEST_F(ResTest, FailingLoaderStopsPreloadOnTheSameResource) {
    ASSERT_EQ(
        init(makePack({packItem("a.fk", "a"), packItem("bad.fk", "b"), packItem("c.fk", "c")}),
             kProgramFlags),
        VTERR_OK);
    fake.failName = "bad.fk";
    int loaded = -1, total = -1;
    // The failing step returns the loader's code, and the cursor stays on bad.fk.
    EXPECT_EQ(preloadAll(&loaded, &total), (std::vector<int>{1, 1, VTERR_INVALID_DATA}));
    EXPECT_EQ(loaded, 1);
    // Stepping again retries bad.fk rather than skipping it, and loaded does not grow.
    EXPECT_EQ(vtResPreload(0, &loaded, &total), VTERR_INVALID_DATA);
    EXPECT_EQ(loaded, 1);
    fake.failName.clear();
    EXPECT_EQ(vtResPreload(0, &loaded, &total), 1);
    EXPECT_EQ(vtResPreload(0, &loaded, &total), 0);
    EXPECT_EQ(loaded, 3);
    // bad.fk appears three times: two failures and the successful retry.
    EXPECT_EQ(fake.seen,
              (std::vector<std::string>{"a.fk=a", "bad.fk=b", "bad.fk=b", "bad.fk=b", "c.fk=c"}));
}

// A damaged entry fails its raw stage; the class stage still runs, on an empty stream, and
// its result is the step's.
TEST_F(ResTest, DamagedEntryDuringPreload) {
    // Cutting the last three bytes of the stored stream makes it fail to inflate.
    PackItem cut = packItem("cut.fk", std::string(500, 'x'));
    cut.stream.resize(cut.stream.size() - 3);
    // The classless copy has only a raw stage, so its inflate failure becomes its step's result.
    PackItem cutRaw = cut;
    cutRaw.nameField = "cut.bin";
    ASSERT_EQ(init(makePack({cut, cutRaw}), kProgramFlags), VTERR_OK);
    int loaded = -1, total = -1;
    // The cut.fk step returns 1 because its class stage succeeded on the empty stream. The cut.bin
    // step is last and returns VTERR_COMPRESSION.
    EXPECT_EQ(preloadAll(&loaded, &total), (std::vector<int>{1, 1, VTERR_COMPRESSION}));
    EXPECT_EQ(err, errLine("Could not inflate entry 'cut.fk' in PACK file.\n") +
                       errLine("Could not inflate entry 'cut.bin' in PACK file.\n"));
    EXPECT_EQ(fake.seen, (std::vector<std::string>{"cut.fk="}));
    // The class stage ran but no raw bytes were kept.
    EXPECT_EQ(vtResFind("cut.fk")->flags, (uint32_t)VTRES_DATA_LOADED);
    EXPECT_EQ(vtResFind("cut.bin")->flags, 0u);
    EXPECT_EQ(vtResFind("cut.bin")->data, nullptr);
    // Only cut.fk counts as loaded. The failed cut.bin step does not.
    EXPECT_EQ(loaded, 1);
}

TEST_F(ResTest, LoadStages) {
    ASSERT_EQ(init(makePack({packItem("a.fk", "alpha"), packItem("b.bin", "beta")}), kProgramFlags),
              VTERR_OK);
    // No stream operations and no class: nothing can load it.
    EXPECT_EQ(vtResLoad(vtResFind("b.bin")), VTERR_INIT_FAIL);
    // The fallback preload brings the bytes, the class decodes them, the bytes go again.
    VTResource* a = vtResFind("a.fk");
    // Init leaves ops null, so they are set by hand for vtResLoad to use.
    a->ops = &vtPackOps;
    EXPECT_EQ(vtResLoad(a), VTERR_OK);
    EXPECT_EQ(fake.seen, (std::vector<std::string>{"a.fk=alpha"}));
    EXPECT_EQ(a->flags, (uint32_t)VTRES_DATA_LOADED);
    EXPECT_EQ(a->data, nullptr);
    // Loading again brings the bytes back without running the class loader twice.
    EXPECT_EQ(vtResLoad(a), VTERR_OK);
    EXPECT_EQ(fake.nLoads, 1);
    // This time the raw bytes stay next to the already decoded class data.
    EXPECT_EQ(a->flags, (uint32_t)(VTRES_RAW_LOADED | VTRES_DATA_LOADED));
    EXPECT_EQ(std::string((char*)a->data, a->size), "alpha");
}

// The hand-built third item does not inflate, as the error checked below shows.
TEST_F(ResTest, OpenAndCloseStreams) {
    ASSERT_EQ(init(makePack({packItem("raw.bin", "raw bytes"), packItem("one.fk", "decoded"),
                             PackItem{"broken.bin", "garbage", 7, 0}}),
                   kProgramFlags),
              VTERR_OK);
    CaptureStderr();
    // An unknown name gives null and no message.
    EXPECT_EQ(vtResFOpen("nothing"), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "");
    time_t before = time(nullptr);
    VTResource* raw = vtResFOpen("raw.bin");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->refCount, 1);
    EXPECT_GE(raw->atime, before);
    EXPECT_EQ(raw->ops, &vtPackOps);
    EXPECT_EQ(raw->flags, (uint32_t)VTRES_RAW_LOADED);
    char buf[16] = {};
    // A 16-byte request returns only the 9 bytes the resource holds.
    EXPECT_EQ(vtfRead(buf, 1, sizeof buf, raw), 9u);
    EXPECT_STREQ(buf, "raw bytes");
    uint8_t* data = raw->data;
    // Reopening returns the same record and raises its count instead of loading again.
    EXPECT_EQ(vtResFOpen("raw.bin"), raw);
    EXPECT_EQ(raw->refCount, 2);
    EXPECT_EQ(raw->data, data); // already loaded: not inflated again
    // The close drops the count and, through the archive's fclose, the bytes and their flag, even
    // though one reference remains.
    vtResFClose(raw);
    EXPECT_EQ(raw->refCount, 1);
    EXPECT_EQ(raw->data, nullptr); // the archive's fclose releases the bytes
    EXPECT_EQ(raw->flags, 0u);
    // A null resource is accepted and ignored.
    vtResFClose(nullptr);

    // With the program's flags an opened resource with a class keeps only its class data.
    VTResource* one = vtResFOpen("one.fk");
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->flags, (uint32_t)VTRES_DATA_LOADED);
    EXPECT_STREQ((char*)one->classData, "decoded");

    CaptureStderr();
    EXPECT_EQ(vtResFOpen("broken.bin"), nullptr);
    EXPECT_EQ(GetCapturedStderr(), errLine("Could not inflate entry 'broken.bin' in PACK file.\n"));
    // A failed open takes no reference.
    EXPECT_EQ(vtResFind("broken.bin")->refCount, 0);

    // vtResRef and vtResUnref return the new count. raw still holds 1 from its first open, so the
    // results are 2, 1, 0.
    EXPECT_EQ(vtResRef(raw), 2);
    EXPECT_EQ(vtResUnref(raw), 1);
    EXPECT_EQ(vtResUnref(raw), 0);
}

// The manager owns every buffer handed to vtResFOpenMem, also when it does not use it
// (ASan's leak check fails this test otherwise).
TEST_F(ResTest, OpenMemoryResources) {
    EXPECT_EQ(vtResFOpenMem("early", heapText("x"), 1), nullptr); // not initialised
    ASSERT_EQ(init(makePack({packItem("a.bin", "archive")}), VTRES_INIT_PACK), VTERR_OK);
    // A new name becomes a memory resource, already loaded, with one reference.
    VTResource* mem = vtResFOpenMem("mem", heapText("memory!"), 7);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(mem->flags, (uint32_t)VTRES_RAW_LOADED);
    EXPECT_EQ(mem->ops, &vtMemOps);
    EXPECT_EQ(mem->refCount, 1);
    // The new record is appended at the tail, which is the head's prev.
    EXPECT_EQ(vtResFind("a.bin")->prev, mem); // appended
    EXPECT_EQ(mem->next, nullptr);
    char buf[8] = {};
    EXPECT_EQ(vtfRead(buf, 1, 7, mem), 7u);
    EXPECT_STREQ(buf, "memory!");
    uint8_t* data = mem->data;
    // Reopening an existing name returns the same record. The new buffer is dropped, and the data
    // and size stay those of the first open.
    EXPECT_EQ(vtResFOpenMem("mem", heapText("other"), 5), mem);
    EXPECT_EQ(mem->data, data);
    EXPECT_EQ(mem->size, 7u);
    EXPECT_EQ(mem->refCount, 2);
    // A name that belongs to the archive returns the archive's resource, which stays unloaded. The
    // passed buffer is not used.
    VTResource* a = vtResFOpenMem("a.bin", heapText("not used"), 8);
    EXPECT_EQ(a, vtResFind("a.bin"));
    EXPECT_EQ(a->data, nullptr);
    EXPECT_EQ(a->refCount, 1);
    vtResFClose(mem); // memory streams have no fclose
    EXPECT_EQ(mem->data, data);
    EXPECT_EQ(mem->refCount, 1);
}

TEST_F(ResTest, PruneModes) {
    // Each case is an age, a prune mode and the resources expected to lose their loaded data. Mode
    // 0 releases nothing, VTRES_PRUNE_ATIME picks old access times, VTRES_PRUNE_OTHER picks old
    // creation times, and together they take the union. At age 0 the ATIME mode also takes
    // fresh.fk and ctime.fk, whose access time is now.
    struct Case {
        int age, mode;
        std::vector<std::string> released;
    } cases[] = {
        {50, 0, {}},
        {50, VTRES_PRUNE_ATIME, {"atime.fk", "both.fk", "raw.bin"}},
        {50, VTRES_PRUNE_OTHER, {"ctime.fk", "both.fk", "raw.bin"}},
        {50, VTRES_PRUNE_ATIME | VTRES_PRUNE_OTHER, {"atime.fk", "ctime.fk", "both.fk", "raw.bin"}},
        {0, VTRES_PRUNE_ATIME, {"atime.fk", "ctime.fk", "both.fk", "fresh.fk", "raw.bin"}},
    };
    const std::vector<std::string> names = {"atime.fk", "ctime.fk", "both.fk", "fresh.fk",
                                            "ref.fk",   "keep.fk",  "raw.bin"};
    std::string path =
        makePack({packItem("atime.fk", "1"), packItem("ctime.fk", "2"), packItem("both.fk", "3"),
                  packItem("fresh.fk", "4"), packItem("ref.fk", "5"),
                  packItem("keep.fk", "6", VTRES_PERSIST), packItem("raw.bin", "7")});
    // Each case starts from a fresh init and a full preload, so every resource is loaded before
    // pruning.
    for (const Case& c : cases) {
        ASSERT_EQ(init(path, kProgramFlags), VTERR_OK);
        int loaded, total;
        ASSERT_EQ(preloadAll(&loaded, &total).back(), 0);
        // ref.fk holds a reference and keep.fk is persistent. Both have old times, yet no case
        // releases either one.
        vtResRef(vtResFind("ref.fk"));
        // old is 100 seconds back, older than the age of 50 used by most cases.
        time_t now = time(nullptr), old = now - 100;
        for (const std::string& name : names) {
            VTResource* res = vtResFind(name.c_str());
            bool oldA = name == "atime.fk" || name == "both.fk" || name == "raw.bin";
            bool oldC = name == "ctime.fk" || name == "both.fk" || name == "raw.bin";
            bool allOld = name == "ref.fk" || name == "keep.fk";
            res->atime = oldA || allOld ? old : now;
            res->ctime = oldC || allOld ? old : now;
        }
        int freesBefore = fake.nFrees;
        vtResPrune(c.age, c.mode);
        int nReleasedClasses = 0;
        for (const std::string& name : names) {
            VTResource* res = vtResFind(name.c_str());
            bool released =
                std::find(c.released.begin(), c.released.end(), name) != c.released.end();
            // Released means both load bits are cleared.
            uint32_t loadBits = res->flags & (VTRES_RAW_LOADED | VTRES_DATA_LOADED);
            EXPECT_EQ(loadBits == 0, released) << name << " mode " << c.mode;
            if (released) {
                EXPECT_EQ(res->classData, nullptr) << name;
                EXPECT_EQ(res->data, nullptr) << name;
                // Only classed resources call the class's free, so raw.bin is not counted here.
                if (res->resClass) nReleasedClasses++;
            }
        }
        EXPECT_EQ(vtResFind("keep.fk")->flags,
                  (uint32_t)(VTRES_PERSIST | VTRES_RAW_LOADED | VTRES_DATA_LOADED));
        EXPECT_EQ(fake.nFrees - freesBefore, nReleasedClasses) << "mode " << c.mode;
        vtResClose();
    }
    EXPECT_EQ(fake.nFrees, fake.nLoads); // the rest was freed by the closes
}

TEST_F(ResTest, IndexFiles) {
    ASSERT_EQ(init(makePack({packItem("a.png", "pic", VTRES_PRELOAD_DATA),
                             packItem("b.bin", "raw", 0x7FF)}),
                   kProgramFlags),
              VTERR_OK);
    int loaded, total;
    ASSERT_EQ(preloadAll(&loaded, &total).back(), 0);
    std::string index = dir + "/res.txt";
    EXPECT_EQ(vtResWriteIndex(index.c_str()), VTERR_OK);
    // The index is written in list order: the name, a bar and the current flags as eight lowercase
    // hex digits.
    EXPECT_EQ(readFile(index), "a.png|00002002\nb.bin|000017ff\n");
    EXPECT_EQ(vtResWriteIndex((dir + "/none/res.txt").c_str()), VTERR_FOPEN);
    // Writes to /dev/full fail, which reaches the write-error path. The check runs only where that
    // device is writable.
    if (access("/dev/full", W_OK) == 0) {
        EXPECT_EQ(vtResWriteIndex("/dev/full"), VTERR_FWRITE);
    }

    // An overlong name and a short flags field still read without error.
    writeFile(index, std::string(300, 'x') + "|00000000\nshort|1\n");
    EXPECT_EQ(vtResReadIndex(index.c_str()), VTERR_OK);
    EXPECT_EQ(vtResReadIndex((dir + "/none.txt").c_str()), VTERR_FOPEN);
    // Reading an index registers no new resources.
    EXPECT_EQ(listOf(vtResFind("a.png")).size(), 2u);
}

TEST_F(ResTest, CloseReleasesClassDataOfEveryResource) {
    ASSERT_EQ(init(makePack({packItem("a.fk", "1"), packItem("b.fk", "2", VTRES_PERSIST),
                             packItem("c.bin", "3")}),
                   kProgramFlags),
              VTERR_OK);
    int loaded, total;
    ASSERT_EQ(preloadAll(&loaded, &total).back(), 0);
    vtResRef(vtResFind("a.fk"));
    // raw.bin has no class, so only the two .fk entries were loaded.
    EXPECT_EQ(fake.nLoads, 2);
    vtResClose();
    // Close frees class data even of the referenced a.fk and the persistent b.fk.
    EXPECT_EQ(fake.nFrees, 2);
    EXPECT_EQ(vtResFind("a.fk"), nullptr);
    EXPECT_EQ(vtResPackFile(), nullptr);
}

TEST_F(ResTest, PackPreloadNeedsTheEntry) {
    // A record that was never registered, named "zz", which the archive does not contain.
    VTResource res{};
    char name[] = "zz";
    res.name = name;
    ASSERT_EQ(init(makePack({packItem("a.bin", "1")}), VTRES_INIT_PACK), VTERR_OK);
    CaptureStderr();
    EXPECT_EQ(vtPackPreload(&res), VTERR_NOT_FOUND);
    vtResClose();
    // After close there is no archive at all, and the error is the same as for an absent entry.
    EXPECT_EQ(vtPackPreload(&res), VTERR_NOT_FOUND); // no archive open
    EXPECT_EQ(GetCapturedStderr(), errLine("Entry 'zz' not found in PACK file.\n") +
                                       errLine("Entry 'zz' not found in PACK file.\n"));
    EXPECT_EQ(res.data, nullptr);
}

// The registered name of an unterminated 32-byte name field is its first 31 characters.
TEST_F(ResTest, UnterminatedNameRegistersCut) {
    const std::string full(32, 'N');
    ASSERT_EQ(init(makePack({packItem(full, "content")}), VTRES_INIT_PACK), VTERR_OK);
    // Only the 31-character prefix finds it. The content is still the entry's own.
    VTResource* res = vtResFOpen(full.substr(0, 31).c_str());
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(strlen(res->name), 31u);
    EXPECT_EQ(std::string((char*)res->data, res->size), "content");
}

// Names are found through an index: the first of duplicate names wins, for finding,
// opening and each preload step (both twins load the first one's bytes), also after
// more resources were opened from memory.
TEST_F(ResTest, FirstOfDuplicateNamesWins) {
    std::vector<PackItem> items;
    // 300 entries, then a second "r5.fk" at position 300.
    for (int i = 0; i < 300; i++)
        items.push_back(packItem("r" + std::to_string(i) + ".fk", "v" + std::to_string(i)));
    items.push_back(packItem("r5.fk", "second"));
    ASSERT_EQ(init(makePack(items), kProgramFlags), VTERR_OK);
    std::vector<VTResource*> list = listOf(vtResFind("r0.fk"));
    ASSERT_EQ(list.size(), 301u);
    EXPECT_EQ(vtResFind("r5.fk"), list[5]);
    EXPECT_EQ(vtResFind("r299.fk"), list[299]);
    EXPECT_EQ(vtResFind("r300.fk"), nullptr);
    int loaded = 0, total = 0, rc = vtResPreload(1, &loaded, &total);
    while (rc == 1) rc = vtResPreload(0, &loaded, &total);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(loaded, 301);
    EXPECT_STREQ((const char*)list[5]->classData, "v5");
    // The duplicate's step also looked up r5.fk and got the first entry's bytes.
    EXPECT_STREQ((const char*)list[300]->classData, "v5");
    // 200 memory resources are appended. Each must be findable at once, and older names must still
    // resolve as before.
    for (int i = 0; i < 200; i++) {
        std::string name = "m" + std::to_string(i);
        VTResource* m = vtResFOpenMem(name.c_str(), vtStrDup("x"), 1);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(vtResFind(name.c_str()), m);
    }
    EXPECT_EQ(vtResFind("r5.fk"), list[5]);
    EXPECT_EQ(vtResFOpenMem("r7.fk", vtStrDup("y"), 1), list[7]); // the existing one
}

namespace {

// A class that loads in two parts: the decode reads the bytes and says so through vtError
// (on whatever thread it runs), the finish fails for fake.failName.
void* partsDecode(VTResource* res) {
    // The read count sets the final length, so a damaged entry decodes to 0 bytes.
    std::string bytes(vtfSize(res), '\0');
    if (!bytes.empty()) bytes.resize(vtfRead(&bytes[0], 1, bytes.size(), res));
    vtError("decoded %s (%d bytes)\n", res->name, (int)bytes.size());
    // The heap string is the work handed to finish, or to drop if it is never finished.
    return new std::string(bytes);
}

// Frees the work on both paths. It sets class data only on success and then returns the configured
// failure code.
int partsFinish(VTResource* res, void* work) {
    std::string* bytes = (std::string*)work;
    fake.seen.push_back(std::string(res->name) + "=" + *bytes);
    vtError("finished %s\n", res->name);
    const bool fail = fake.failName == res->name;
    if (!fail) res->classData = vtStrDup(bytes->c_str());
    delete bytes;
    return fail ? fake.failCode : VTERR_OK;
}

// Releases decode work that never reached finish.
void partsDrop(void* work) {
    delete (std::string*)work;
}

// The single-step load runs decode and finish one after the other on the calling thread.
int partsLoad(VTResource* res) {
    return partsFinish(res, partsDecode(res));
}

const VTResClass partsClass = {fakeProbe, partsLoad, fakeFree, partsDecode, partsFinish, partsDrop};

// Sets partsClass for ".dk", then lets classify record the call. classify keeps partsClass because
// the probe rejects ".dk", and for ".fk" it sets fakeClass.
int classifyParts(VTResource* res) {
    const char* ext = strrchr(res->name, '.');
    if (ext && strcmp(ext, ".dk") == 0) res->resClass = &partsClass;
    return classify(res);
}

// One snapshot per thread count; the runs must match field by field.
struct PreloadRun {
    std::vector<int> results;
    std::string err;
    std::vector<std::string> seen;
    std::vector<std::string> state; // name, flags and class data of every resource
    int loaded = -1;
};

} // namespace

// Decoding ahead on worker threads gives the same steps, messages and resources whatever the
// number of threads, a damaged entry and a failing finish included: the first failure in
// list order ends the preload, and a retry goes on from there.
TEST_F(ResTest, PreloadGivesTheSameWithAnyNumberOfThreads) {
    std::vector<PackItem> items;
    // Every fourth entry (p3, p7, p11) is ".fk" and uses fakeClass. The rest use partsClass.
    for (int i = 0; i < 14; i++) {
        const std::string n = std::to_string(i);
        items.push_back(packItem("p" + n + (i % 4 == 3 ? ".fk" : ".dk"), "bytes of " + n));
    }
    PackItem cut = packItem("cut.dk", std::string(500, 'x'));
    cut.stream.resize(cut.stream.size() - 3);
    // The damaged entry goes between p4 and p5, making p9 the eleventh entry.
    items.insert(items.begin() + 5, cut);
    // A classless entry at the end.
    items.push_back(packItem("raw.bin", "raw"));
    const std::string path = makePack(items);
    std::vector<PreloadRun> runs;
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        // The thread count is set before init, and FakeState is reset by hand because SetUp runs
        // only once for this test.
        vtResSetThreads(threads);
        fake = FakeState();
        fake.failName = "p9.dk";
        ASSERT_EQ(init(path, kProgramFlags, classifyParts), VTERR_OK);
        PreloadRun run;
        int total = -1;
        run.results = preloadAll(&run.loaded, &total);
        run.err = err;
        // The retry of the failed resource, then the rest.
        fake.failName.clear();
        CaptureStderr();
        for (int rc = 1; rc == 1;) {
            rc = vtResPreload(0, &run.loaded, &total);
            run.results.push_back(rc);
        }
        run.err += GetCapturedStderr();
        run.seen = fake.seen;
        // State is recorded in archive order, so runs can be compared entry by entry.
        for (const PackItem& item : items) {
            VTResource* res = vtResFind(item.nameField.c_str());
            ASSERT_NE(res, nullptr);
            run.state.push_back(item.nameField + " " + std::to_string(res->flags) + " " +
                                (res->classData ? (const char*)res->classData : "-"));
        }
        vtResClose();
        runs.push_back(run);
    }
    vtResSetThreads(0);
    const PreloadRun& one = runs[0];
    // The restart, then ten steps through p0 to p4, cut.dk and p5 to p8. The eleventh step fails
    // at p9. The retry passes p9, then p10 to p13, and raw.bin's step returns 0.
    EXPECT_EQ(one.results, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, VTERR_INVALID_DATA, 1,
                                             1, 1, 1, 1, 0}));
    // All 16 entries count, including cut.dk and p9 after its retry.
    EXPECT_EQ(one.loaded, 16);
    // Messages come in list order, each decode before its finish, even with worker threads.
    EXPECT_EQ(one.err.find(errLine("decoded p0.dk (10 bytes)\n") + errLine("finished p0.dk\n") +
                           errLine("decoded p1.dk (10 bytes)\n")),
              0u);
    // The damaged entry's inflate error comes first, then its class stage runs on an empty stream.
    EXPECT_NE(one.err.find(errLine("Could not inflate entry 'cut.dk' in PACK file.\n") +
                           errLine("decoded cut.dk (0 bytes)\n") + errLine("finished cut.dk\n")),
              std::string::npos);
    // The runs with two and three threads must match the single-thread run exactly.
    for (size_t i = 1; i < runs.size(); i++) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(runs[i].results, one.results);
        EXPECT_EQ(runs[i].err, one.err);
        EXPECT_EQ(runs[i].seen, one.seen);
        EXPECT_EQ(runs[i].state, one.state);
        EXPECT_EQ(runs[i].loaded, one.loaded);
    }
}
