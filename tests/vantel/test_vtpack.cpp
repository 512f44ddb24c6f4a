// The PACK reader (open errors and their order, directory, lookup, inflation and its mended
// failures, vtPackOps) and the writer (exact layout, argument checks).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#endif

#include "support/packbytes.h"
#include "support/testsupport.h"
#include "vantel/vantel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Formats a message as it appears on stderr, after the program name and a colon.
std::string errLine(const std::string& msg) {
    return std::string(vtProgName) + ": " + msg;
}

// A zlib stream of stored blocks of at most blockSize bytes, built without zlib's deflate.
std::string storedStream(const std::string& data, size_t blockSize) {
    std::string s = "\x78\x01";
    size_t at = 0;
    // A do loop, so empty data still gets one final block of length 0.
    do {
        size_t n = std::min(blockSize, data.size() - at);
        bool last = at + n == data.size();
        s += (char)(last ? 1 : 0);
        // Each block carries its length and the ones' complement of that length, both 16-bit
        // little-endian, and then the raw bytes.
        s += le16((uint32_t)n) + le16((uint32_t)~n & 0xffff);
        s += data.substr(at, n);
        at += n;
    } while (at < data.size());
    uint32_t a =
        (uint32_t)adler32(adler32(0, nullptr, 0), (const Bytef*)data.data(), (uInt)data.size());
    // The stream ends with the Adler-32 of all the data, most significant byte first.
    s += std::string{(char)(a >> 24), (char)(a >> 16), (char)(a >> 8), (char)a};
    return s;
}

class PackTest : public testing::Test {
  protected:
    std::string dir;
    // The open pack, if any; TearDown closes it, and vtPackClose accepts null.
    VTPackFile* pack = nullptr;
    std::vector<VTResource> resources;

    void SetUp() override { dir = makeTempDir(); }
    void TearDown() override {
        vtPackClose(pack);
        removeTree(dir);
    }

    std::string write(const std::string& bytes, const std::string& name = "t.pak") {
        std::string path = dir + "/" + name;
        writeFile(path, bytes);
        return path;
    }
    // Closes any earlier pack first, then writes the bytes over t.pak and opens that.
    int open(const std::string& bytes) {
        vtPackClose(pack);
        pack = nullptr;
        return vtPackOpen(write(bytes).c_str(), &pack, 1);
    }
    std::vector<const VTPackEntry*> entries() const {
        std::vector<const VTPackEntry*> out;
        for (const VTPackEntry* e = pack->entries; e; e = e->next) out.push_back(e);
        return out;
    }
    // Inflates the named entry into res; returns the code and the captured messages.
    std::pair<int, std::string> inflate(const char* name, VTResource* res) {
        *res = VTResource();
        // Starts from an empty resource marked raw-loaded with vtPackOps, so tests can see whether
        // a failure clears the mark.
        res->ops = &vtPackOps;
        res->flags = VTRES_RAW_LOADED;
        CaptureStderr();
        int rc = vtPackInflate(pack, vtPackFind(pack->entries, name), res);
        return {rc, GetCapturedStderr()};
    }
};

} // namespace

TEST_F(PackTest, OpenErrorsComeInOrder) {
    // 10 bytes of magic and version, then the entry count and directory offset as 32-bit values,
    // 18 bytes in all, as the short-entry case builds by hand; offset 18 puts the directory right
    // after the header.
    const std::string good = packHeader("ZOLMDPCK", 0x0120, 0, 18);
    struct Case {
        const char* what;
        std::string bytes;
        int code;
    } cases[] = {
        {"empty directory", good, VTERR_OK},
        {"short header", good.substr(0, 17), VTERR_FREAD},
        {"short header with a bad magic", "ZOLMDPCX" + le16(0x0120), VTERR_FREAD},
        {"bad magic", packHeader("ZOLMDPCX", 0x0120, 0, 18), VTERR_NOT_PACK},
        {"bad magic and bad version", packHeader("zolmdpck", 0x0121, 0, 18), VTERR_NOT_PACK},
        {"bad version", packHeader("ZOLMDPCK", 0x0121, 0, 18), VTERR_VERSION},
        {"old version with the directory far away", packHeader("ZOLMDPCK", 0x0110, 1, 999999),
         VTERR_VERSION},
        {"directory past the end", packHeader("ZOLMDPCK", 0x0120, 1, 500), VTERR_FREAD},
        {"directory past the end, no entries", packHeader("ZOLMDPCK", 0x0120, 0, 500), VTERR_OK},
        {"last entry short",
         good.substr(0, 10) + le32(2) + le32(18) + packEntry("a", 0, 0, 0, 0) +
             std::string(47, 'x'),
         VTERR_FREAD},
    };
    // The cases pin down the order of checks: a short header fails before its magic is looked at,
    // the magic before the version, and the version before the directory is read; an offset past
    // the end fails only when there are entries to read there. The last case has one 48-byte entry
    // and 47 bytes of a second.
    for (const Case& c : cases) {
        // A non-null value that points at itself, so a failed open that leaves the output unset is
        // caught.
        pack = reinterpret_cast<VTPackFile*>(&pack); // must come back null on failure
        int rc = vtPackOpen(write(c.bytes).c_str(), &pack, 1);
        EXPECT_EQ(rc, c.code) << c.what;
        if (rc != VTERR_OK) {
            EXPECT_EQ(pack, nullptr) << c.what;
        } else {
            ASSERT_NE(pack, nullptr);
            EXPECT_EQ(pack->entries, nullptr) << c.what;
            vtPackClose(pack);
        }
        pack = nullptr;
    }
    EXPECT_EQ(vtPackOpen((dir + "/missing.pak").c_str(), &pack, 1), VTERR_FOPEN);
    EXPECT_EQ(pack, nullptr);
    EXPECT_EQ(vtPackClose(nullptr), VTERR_OK);
}

#ifdef _WIN32
// Where long has 32 bits, fseek cannot take a directory offset from 2 GiB on: the refusal
// comes from a regular file.
TEST_F(PackTest, RefusedDirectorySeekIsCorrupted) {
    EXPECT_EQ(open(packHeader("ZOLMDPCK", 0x0120, 1, 0x80000000u)), VTERR_CORRUPTED);
    EXPECT_EQ(pack, nullptr);
}
#else
// A regular file accepts every 32-bit directory offset on this system, so the refused seek
// comes from a pipe: its header arrives, and the directory seek is then impossible.
TEST_F(PackTest, RefusedDirectorySeekIsCorrupted) {
    std::string fifo = dir + "/pipe.pak";
    // A named pipe: the pack reader can read the 18-byte header from it but cannot seek to the
    // directory at 64.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string header = packHeader("ZOLMDPCK", 0x0120, 1, 64);
    std::thread writer([&] {
        for (int tries = 0; tries < 500; tries++) {
            // Opening a FIFO for writing without blocking fails until a reader has it open, so the
            // thread retries every 10 ms, for up to about 5 s.
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                EXPECT_EQ(::write(fd, header.data(), header.size()), (ssize_t)header.size());
                ::close(fd);
                return;
            }
            usleep(10000);
        }
        ADD_FAILURE() << "the reader never opened the pipe";
    });
    int rc = vtPackOpen(fifo.c_str(), &pack, 1);
    // Joined before the checks, so the thread never outlives the test.
    writer.join();
    EXPECT_EQ(rc, VTERR_CORRUPTED);
    EXPECT_EQ(pack, nullptr);
}
#endif

// The count only bounds the loop; reading stops at the first short entry, without leaks.
TEST_F(PackTest, HugeEntryCountOnATinyFileStopsAtTheEnd) {
    // 0xFFFFFFFF entries are claimed, but only two whole 48-byte entries are present, followed by
    // 3 stray bytes.
    std::string bytes = packHeader("ZOLMDPCK", 0x0120, 0xFFFFFFFF, 18) +
                        packEntry("a", 1, 0, 0, 0) + packEntry("b", 2, 0, 0, 0) + "xyz";
    EXPECT_EQ(open(bytes), VTERR_FREAD);
    EXPECT_EQ(pack, nullptr);
}

TEST_F(PackTest, DirectoryIsReadInOrder) {
    // The packEntry fields are name, unpacked size, offset, packed size and flags, as the checks
    // below read them back.
    std::string bytes = packHeader("ZOLMDPCK", 0x0120, 3, 18) +
                        packEntry("first.png", 100, 0x11223344, 55, 0x2002) +
                        packEntry(std::string("dup\0trailing junk", 17), 1, 2, 3, 4) +
                        packEntry("dup", 5, 6, 7, 8);
    ASSERT_EQ(open(bytes), VTERR_OK);
    std::vector<const VTPackEntry*> e = entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_STREQ(e[0]->name, "first.png");
    EXPECT_EQ(e[0]->unpackedSize, 100u);
    EXPECT_EQ(e[0]->offset, 0x11223344u);
    EXPECT_EQ(e[0]->packedSize, 55u);
    EXPECT_EQ(e[0]->flags, 0x2002u);
    EXPECT_STREQ(e[1]->name, "dup"); // bytes after the NUL are ignored
    // The head's prev points at the last entry, while the last entry's next is null.
    EXPECT_EQ(pack->entries->prev, e[2]);
    EXPECT_EQ(e[2]->next, nullptr);
    EXPECT_EQ(e[2]->prev, e[1]);
    EXPECT_STREQ(pack->fileName, (dir + "/t.pak").c_str());
}

TEST_F(PackTest, FindTakesTheFirstExactName) {
    ASSERT_EQ(
        open(packBytes({packItem("dup", "one"), packItem("Dup", "two"), packItem("dup", "three")})),
        VTERR_OK);
    std::vector<const VTPackEntry*> e = entries();
    EXPECT_EQ(vtPackFind(pack->entries, "dup"), e[0]);
    EXPECT_EQ(vtPackFind(pack->entries, "Dup"), e[1]);
    // Starting the search at a later entry finds the later duplicate; matching is exact and
    // case-sensitive, with no prefix matches.
    EXPECT_EQ(vtPackFind(e[1]->next, "dup"), e[2]);
    EXPECT_EQ(vtPackFind(pack->entries, "DUP"), nullptr);
    EXPECT_EQ(vtPackFind(pack->entries, "du"), nullptr);
    EXPECT_EQ(vtPackFind(nullptr, "dup"), nullptr);
}

// A name field with no NUL is cut to its first 31 characters, never read past its end.
// The name index answers as a walk from the first entry would, over enough names to grow
// its table several times, with duplicates and names that differ in one character.
TEST_F(PackTest, LookupAgreesWithTheWalk) {
    std::vector<PackItem> items;
    // i % 500 gives e0..e499, with e0..e199 appearing twice, 700 names in all.
    for (int i = 0; i < 700; i++) items.push_back(packItem("e" + std::to_string(i % 500), ""));
    items.push_back(packItem("dup", "one"));
    items.push_back(packItem("Dup", "two"));
    items.push_back(packItem("dup", "three"));
    ASSERT_EQ(open(packBytes(items)), VTERR_OK);
    std::vector<const VTPackEntry*> e = entries();
    ASSERT_EQ(e.size(), 703u);
    for (const VTPackEntry* x : e)
        EXPECT_EQ(vtPackLookup(pack, x->name), vtPackFind(pack->entries, x->name)) << x->name;
    EXPECT_EQ(vtPackLookup(pack, "e7"), e[7]); // not e[507], its later twin
    EXPECT_EQ(vtPackLookup(pack, "dup"), e[700]);
    EXPECT_EQ(vtPackLookup(pack, "Dup"), e[701]);
    // e500 never occurs, since i % 500 stops at 499; the empty name and a trailing space must not
    // match either.
    for (const char* absent : {"DUP", "du", "e500", "", "e49 "})
        EXPECT_EQ(vtPackLookup(pack, absent), nullptr) << absent;
    EXPECT_EQ(vtPackLookup(pack, nullptr), nullptr);
}

TEST_F(PackTest, UnterminatedNameIsCutTo31Characters) {
    const std::string full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    // 32 characters fill the name field, leaving no room for a NUL.
    ASSERT_EQ(full.size(), 32u);
    ASSERT_EQ(open(packBytes({packItem(full, "payload")})), VTERR_OK);
    EXPECT_EQ(std::string(pack->entries->name), full.substr(0, 31));
    VTResource res;
    EXPECT_EQ(inflate(full.substr(0, 31).c_str(), &res).first, VTERR_OK);
    EXPECT_EQ(std::string((char*)res.data, res.size), "payload");
    vtFree(res.data);
}

TEST_F(PackTest, InflatesEntries) {
    std::string text(5000, 'a');
    // Every seventh byte varies, so the text is not a single repeated run.
    for (size_t i = 0; i < text.size(); i += 7) text[i] = (char)('b' + i % 13);
    ASSERT_EQ(open(packBytes(
                  {packItem("text", text), packItem("empty", ""), PackItem{"nostream", "", 0, 0}})),
              VTERR_OK);
    VTResource res;
    auto r = inflate("text", &res);
    EXPECT_EQ(r.first, VTERR_OK);
    EXPECT_EQ(r.second, "");
    ASSERT_EQ(res.size, text.size());
    EXPECT_EQ(res.pos, 0u);
    EXPECT_EQ(std::string((char*)res.data, res.size), text);
    EXPECT_EQ(res.flags, (uint32_t)VTRES_RAW_LOADED); // success leaves the state bits alone
    // A repeated inflate replaces the bytes (the old buffer is released, see ASan).
    res.pos = 17;
    // pack->entries is text, the first entry; res still holds its buffer from the previous call.
    EXPECT_EQ(vtPackInflate(pack, pack->entries, &res), VTERR_OK);
    EXPECT_EQ(res.pos, 0u);
    vtFree(res.data);
    for (const char* name : {"empty", "nostream"}) {
        EXPECT_EQ(inflate(name, &res).first, VTERR_OK) << name;
        EXPECT_EQ(res.size, 0u) << name;
        // Even a zero-size entry yields a buffer, so data stays non-null after success.
        EXPECT_NE(res.data, nullptr) << name;
        vtFree(res.data);
    }
}

// Packed sizes beyond the 128 KiB input buffer take several reads.
TEST_F(PackTest, InflatesEntriesLargerThanOneInputChunk) {
    std::string noise = noiseBytes(300000, 7);
    PackItem big = packItem("noise.bin", noise);
    // 300000 noise bytes barely compress, so the packed stream needs at least three reads of the
    // 131072-byte input buffer.
    ASSERT_GT(big.stream.size(), 2u * 131072);
    // Output full after the first chunk, and only the last 2 bytes of the checksum after it:
    // the stream still has to be read to its end.
    std::string tail = noiseBytes(65535 + 65523, 9);
    PackItem late{"late.bin", storedStream(tail, 65535), (uint32_t)tail.size(), 0};
    // Two stored blocks, of 65535 and 65523 bytes: 2 + 5 + 65535 + 5 + 65523 + 4 = 131074 bytes,
    // so the last 2 bytes fall in the second read.
    ASSERT_EQ(late.stream.size(), 131072u + 2);
    ASSERT_EQ(open(packBytes({big, late})), VTERR_OK);
    VTResource res;
    EXPECT_EQ(inflate("noise.bin", &res).first, VTERR_OK);
    ASSERT_EQ(res.size, noise.size());
    EXPECT_EQ(memcmp(res.data, noise.data(), noise.size()), 0);
    vtFree(res.data);
    EXPECT_EQ(inflate("late.bin", &res).first, VTERR_OK);
    ASSERT_EQ(res.size, tail.size());
    EXPECT_EQ(memcmp(res.data, tail.data(), tail.size()), 0);
    vtFree(res.data);
}

// Inflation must end the stream and fill exactly the unpacked size; anything else releases
// the raw data and names the entry.
TEST_F(PackTest, DamagedEntriesFailWithCompressionError) {
    // Half noise and half one repeated byte, so the stream has compressed structure that a flipped
    // bit can break.
    const std::string data = noiseBytes(3000, 1) + std::string(3000, 'z');
    const std::string stream = zlibBytes(data);
    std::string badCheck = stream;
    // The flip lands in the last byte, inside the checksum.
    badCheck[badCheck.size() - 1] ^= 0x40;
    std::string badBody = stream;
    badBody[stream.size() / 2] ^= 0x10;
    const uint32_t n = (uint32_t)data.size();
    // One case each: a stream cut in half, a bad checksum, a damaged body, an unpacked size 10 too
    // large, one 1 too small, a size with no stream, 0xFFFFFFFF, and 200 random bytes.
    std::vector<PackItem> items = {
        {"cut", stream.substr(0, stream.size() / 2), n, 0},
        {"badcheck", badCheck, n, 0},
        {"badbody", badBody, n, 0},
        {"toolong", stream, n + 10, 0},
        {"tooshort", stream, n - 1, 0},
        {"nodata", "", 10, 0},
        {"huge", stream, 0xFFFFFFFF, 0},
        {"garbage", noiseBytes(200, 3), 100, 0},
    };
    ASSERT_EQ(open(packBytes(items)), VTERR_OK);
    for (const PackItem& it : items) {
        VTResource res;
        auto r = inflate(it.nameField.c_str(), &res);
        EXPECT_EQ(r.first, VTERR_COMPRESSION) << it.nameField;
        EXPECT_EQ(r.second,
                  errLine("Could not inflate entry '" + it.nameField + "' in PACK file.\n"));
        // Failure frees the raw data, zeroes the size and clears the raw-loaded mark that the
        // fixture's inflate set.
        EXPECT_EQ(res.data, nullptr) << it.nameField;
        EXPECT_EQ(res.size, 0u) << it.nameField;
        EXPECT_EQ(res.flags & VTRES_RAW_LOADED, 0u) << it.nameField;
    }
}

// The directory says more packed bytes than the file holds: the data stops early.
TEST_F(PackTest, TruncatedFileFailsWithCompressionError) {
    const std::string stream = zlibBytes(noiseBytes(40000, 5));
    // The data starts at 18 + 48, right after the header and its one entry, but the file holds 100
    // bytes fewer than the packed size.
    std::string bytes = packHeader("ZOLMDPCK", 0x0120, 1, 18) +
                        packEntry("cut.bin", 40000, 18 + 48, (uint32_t)stream.size(), 0) +
                        stream.substr(0, stream.size() - 100);
    ASSERT_EQ(open(bytes), VTERR_OK);
    VTResource res;
    auto r = inflate("cut.bin", &res);
    EXPECT_EQ(r.first, VTERR_COMPRESSION);
    EXPECT_EQ(r.second, errLine("Could not inflate entry 'cut.bin' in PACK file.\n"));
    EXPECT_EQ(res.data, nullptr);
}

TEST_F(PackTest, PackOpsReadFromMemoryAndCloseReleases) {
    ASSERT_EQ(open(packBytes({packItem("abc", "0123456789")})), VTERR_OK);
    VTResource res;
    ASSERT_EQ(inflate("abc", &res).first, VTERR_OK);
    char buf[16] = {};
    // Four items of 3 bytes need 12 bytes but only 10 remain, so 3 whole items (9 bytes) are read,
    // and position 9 is left for the next getc.
    EXPECT_EQ(vtfRead(buf, 3, 4, &res), 3u);
    EXPECT_EQ(std::string(buf, 9), "012345678");
    EXPECT_EQ(vtfGetc(&res), '9');
    EXPECT_EQ(vtfGetc(&res), -1);
    EXPECT_EQ(vtfEOF(&res), 0);
    // Seeking 2 before the end of 10 bytes leaves position 8.
    EXPECT_EQ(vtfSeek(&res, -2, SEEK_END), 0);
    EXPECT_EQ(vtfTell(&res), 8u);
    EXPECT_EQ(vtfSize(&res), 10u);
    EXPECT_EQ(vtfError(&res), 0);
    // The pack operations are read-only: there are no put, write or open functions.
    EXPECT_EQ(vtPackOps.fPutc, nullptr);
    EXPECT_EQ(vtPackOps.fWrite, nullptr);
    EXPECT_EQ(vtPackOps.fOpen, nullptr);
    EXPECT_EQ(vtPackOps.preload, &vtPackPreload);
    // fClose releases the inflated bytes and resets the resource to empty.
    vtPackOps.fClose(&res);
    EXPECT_EQ(res.data, nullptr);
    EXPECT_EQ(res.size, 0u);
    EXPECT_EQ(res.pos, 0u);
    EXPECT_EQ(res.flags & VTRES_RAW_LOADED, 0u);
}

TEST_F(PackTest, WriterLaysOutDataDirectoryAndHeader) {
    // Noise followed by zeros, so the entry is large but compressible.
    const std::string big = noiseBytes(1000, 4) + std::string(1000, '\0');
    // 31 characters is the longest accepted name; 32 is rejected below.
    const std::string name31(31, 'n');
    std::string path = dir + "/w.pak";
    VTPackWriter* w = nullptr;
    ASSERT_EQ(vtPackWriterOpen(path.c_str(), &w), VTERR_OK);
    EXPECT_EQ(vtPackWriterAdd(w, "a.png", "hello", 5, 0x2002), VTERR_OK);
    // Rejected adds write nothing: the expected file below leaves them out.
    EXPECT_EQ(vtPackWriterAdd(w, "", "x", 1, 0), VTERR_INVALID_ARGS);
    EXPECT_EQ(vtPackWriterAdd(w, nullptr, "x", 1, 0), VTERR_INVALID_ARGS);
    EXPECT_EQ(vtPackWriterAdd(w, std::string(32, 'n').c_str(), "x", 1, 0), VTERR_INVALID_ARGS);
    EXPECT_EQ(vtPackWriterAdd(w, name31.c_str(), big.data(), (uint32_t)big.size(), 7), VTERR_OK);
    // Null data is accepted when the length is 0.
    EXPECT_EQ(vtPackWriterAdd(w, "empty", nullptr, 0, 0), VTERR_OK);
    // A repeated name is written again after the others, not merged.
    EXPECT_EQ(vtPackWriterAdd(w, "a.png", "again", 5, 1), VTERR_OK);
    EXPECT_EQ(vtPackWriterClose(w), VTERR_OK);
    std::string expected = packBytes({packItem("a.png", "hello", 0x2002), packItem(name31, big, 7),
                                      packItem("empty", ""), packItem("a.png", "again", 1)});
    std::string got = readFile(path);
    // The file starts with the magic and then the version 0x0120, low byte first.
    EXPECT_EQ(got.substr(0, 10), std::string("ZOLMDPCK\x20\x01", 10));
    EXPECT_EQ(got, expected);
    // Same inputs, same bytes.
    ASSERT_EQ(vtPackWriterOpen(path.c_str(), &w), VTERR_OK);
    EXPECT_EQ(vtPackWriterAdd(w, "a.png", "hello", 5, 0x2002), VTERR_OK);
    EXPECT_EQ(vtPackWriterClose(w), VTERR_OK);
    std::string again = readFile(path);
    ASSERT_EQ(vtPackWriterOpen(path.c_str(), &w), VTERR_OK);
    EXPECT_EQ(vtPackWriterAdd(w, "a.png", "hello", 5, 0x2002), VTERR_OK);
    EXPECT_EQ(vtPackWriterClose(w), VTERR_OK);
    EXPECT_EQ(readFile(path), again);
}

TEST_F(PackTest, WriterReportsOpenAndWriteFailures) {
    // A self-pointing sentinel, so a failed open must set the output to null.
    VTPackWriter* w = reinterpret_cast<VTPackWriter*>(&w);
    EXPECT_EQ(vtPackWriterOpen((dir + "/no/such/dir.pak").c_str(), &w), VTERR_FOPEN);
    EXPECT_EQ(w, nullptr);
    // vtPackWriterClose refuses null with VTERR_NULLPTR, unlike vtPackClose, which accepts it.
    EXPECT_EQ(vtPackWriterClose(nullptr), VTERR_NULLPTR);
    // Everything fits the stdio buffer, so the failure shows when the file is closed.
    if (access("/dev/full", W_OK) == 0) {
        ASSERT_EQ(vtPackWriterOpen("/dev/full", &w), VTERR_OK);
        EXPECT_EQ(vtPackWriterAdd(w, "a", "abc", 3, 0), VTERR_OK);
        EXPECT_EQ(vtPackWriterClose(w), VTERR_FWRITE);
    }
}
