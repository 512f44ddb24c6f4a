/*
 * Tests the stream layer from three sides: the vtf* front ends over an in-memory resource, the
 * getLE/getBE decoders over plain byte buffers, and the vtFile* helpers over stdio FILE streams,
 * including vtFileReadAll. Each stream test builds its own MemResource, so the read position, end
 * flag, error flag and access time start fresh in every test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/testsupport.h"
#include "vantel/vantel.h"

namespace {

// A resource over a copy of the given bytes, read through the memory operations.
struct MemResource {
    // res.data points into bytes, so a copy of a MemResource would still read the source's buffer;
    // each test keeps a single instance in place.
    std::vector<uint8_t> bytes;
    VTResource res{};
    explicit MemResource(std::vector<uint8_t> b) : bytes(std::move(b)) {
        res.data = bytes.data();
        res.size = (uint32_t)bytes.size();
        res.ops = &vtMemOps;
    }
};

} // namespace

TEST(Stream, ReadCountsWholeElements) {
    MemResource m(std::vector<uint8_t>(10, 7));
    uint8_t buf[16];
    EXPECT_EQ(vtfRead(buf, 3, 4, &m.res), 3u);
    EXPECT_EQ(vtfTell(&m.res), 9u);
    EXPECT_EQ(vtfRead(buf, 3, 1, &m.res), 0u);
    EXPECT_EQ(vtfTell(&m.res), 9u);
    // A zero element size reads nothing, and 1-byte elements then pick up the last byte, reaching
    // position 10.
    EXPECT_EQ(vtfRead(buf, 0, 5, &m.res), 0u);
    EXPECT_EQ(vtfRead(buf, 1, 5, &m.res), 1u);
    EXPECT_EQ(vtfTell(&m.res), 10u);
}

TEST(Stream, EndOfDataOnlyPastTheEnd) {
    MemResource m({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    uint8_t buf[10];
    EXPECT_EQ(vtfRead(buf, 1, 10, &m.res), 10u);
    // Running out of bytes makes getc return -1 but does not set the end flag; only a position
    // past the end, such as 11 in a 10-byte resource, sets it.
    EXPECT_EQ(vtfGetc(&m.res), -1);
    EXPECT_EQ(vtfEOF(&m.res), 0);
    EXPECT_EQ(vtfSeek(&m.res, 11, SEEK_SET), 0);
    EXPECT_EQ(vtfEOF(&m.res), 1);
    EXPECT_EQ(vtfGetc(&m.res), -1);
}

TEST(Stream, SeekRules) {
    MemResource m({0x10, 0x20, 0x30, 0xff});
    EXPECT_EQ(vtfSeek(&m.res, -1, SEEK_END), 0);
    EXPECT_EQ(vtfTell(&m.res), 3u);
    EXPECT_EQ(vtfGetc(&m.res), 0xff);
    // The getc above left the position at 4; a negative absolute seek fails and keeps it there.
    // From 4, SEEK_CUR -3 lands on byte 1, 0x20.
    EXPECT_EQ(vtfSeek(&m.res, -1, SEEK_SET), -1);
    EXPECT_EQ(vtfTell(&m.res), 4u);
    EXPECT_EQ(vtfSeek(&m.res, -3, SEEK_CUR), 0);
    EXPECT_EQ(vtfGetc(&m.res), 0x20);
    // An unknown whence value fails without moving the position and without setting the error
    // flag.
    EXPECT_EQ(vtfSeek(&m.res, 0, 3), -1);
    EXPECT_EQ(vtfTell(&m.res), 2u);
    EXPECT_EQ(vtfSize(&m.res), 4u);
    EXPECT_EQ(vtfError(&m.res), 0);
}

TEST(Stream, EndianHelpers) {
    // Each pair of reads covers one 34 12 or 78 56 34 12 group in both byte orders; after 12 bytes
    // a further LE32 read returns 0 and leaves v32 untouched.
    MemResource m({0x34, 0x12, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12});
    uint16_t v16 = 0;
    uint32_t v32 = 0;
    ASSERT_EQ(vtfReadLE16(&m.res, &v16), 1);
    EXPECT_EQ(v16, 0x1234);
    ASSERT_EQ(vtfReadBE16(&m.res, &v16), 1);
    EXPECT_EQ(v16, 0x3412);
    ASSERT_EQ(vtfReadLE32(&m.res, &v32), 1);
    EXPECT_EQ(v32, 0x12345678u);
    ASSERT_EQ(vtfReadBE32(&m.res, &v32), 1);
    EXPECT_EQ(v32, 0x78563412u);
    v32 = 99;
    EXPECT_EQ(vtfReadLE32(&m.res, &v32), 0);
    EXPECT_EQ(v32, 99u);
}

// The buffer helpers on bytes with the top bit set, where a signed shift would go wrong.
TEST(Stream, ByteBufferValues) {
    // The rows with 0xff and 0x80 bytes show the unsigned result, e.g. ff fe 80 81 gives LE32
    // 0x8180feff.
    const struct {
        uint8_t bytes[4];
        uint16_t le16, be16;
        uint32_t le32, be32;
    } cases[] = {
        {{0x34, 0x12, 0x78, 0x56}, 0x1234, 0x3412, 0x56781234u, 0x34127856u},
        {{0xff, 0xfe, 0x80, 0x81}, 0xfeff, 0xfffe, 0x8180feffu, 0xfffe8081u},
        {{0x00, 0x80, 0x00, 0xff}, 0x8000, 0x0080, 0xff008000u, 0x008000ffu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getLE16(c.bytes), c.le16);
        EXPECT_EQ(getBE16(c.bytes), c.be16);
        EXPECT_EQ(getLE32(c.bytes), c.le32);
        EXPECT_EQ(getBE32(c.bytes), c.be32);
    }
}

TEST(Stream, ReadStrFailsShortButCopies) {
    MemResource m({'a', 'b', 'c', 'd', 'e'});
    char buf[8] = {0};
    // Asking for 8 of 5 bytes fails, yet the 5 bytes are copied and the position advances; buf
    // starts zeroed, so the string check does not depend on a terminator being written.
    EXPECT_EQ(vtfReadStr(&m.res, buf, 8), 0);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(vtfTell(&m.res), 5u);
}

TEST(Stream, FrontEndsStampAccessTime) {
    MemResource m({1});
    m.res.atime = 0;
    uint8_t b;
    // A read that gets only 1 of 5 bytes still stamps atime, and so does the failing seek below.
    vtfRead(&b, 1, 5, &m.res);
    EXPECT_NE(m.res.atime, 0);
    m.res.atime = 0;
    EXPECT_EQ(vtfSeek(&m.res, -5, SEEK_SET), -1);
    EXPECT_NE(m.res.atime, 0);
}

TEST(Stream, FileHelpersRoundTrip) {
    FILE* f = tmpfile();
    ASSERT_TRUE(f);
    EXPECT_EQ(vtFileWriteStr(f, "ZOLM", 4), 1);
    // 0x10120 is written as 20 01, its low 16 bits in little-endian order.
    EXPECT_EQ(vtFileWriteLE16(f, 0x10120), 1); // only the low 16 bits
    EXPECT_EQ(vtFileWriteLE32(f, 0x12345678), 1);
    EXPECT_EQ(vtFileWriteBE16(f, 0xabcd), 1);
    EXPECT_EQ(vtFileWriteBE32(f, 0x01020304), 1);
    rewind(f);
    uint8_t raw[16];
    ASSERT_EQ(fread(raw, 1, 16, f), 16u);
    const uint8_t expected[16] = {'Z',  'O',  'L',  'M',  0x20, 0x01, 0x78, 0x56,
                                  0x34, 0x12, 0xab, 0xcd, 1,    2,    3,    4};
    EXPECT_EQ(memcmp(raw, expected, 16), 0);
    rewind(f);
    char magic[4];
    uint16_t a = 0, c = 0;
    uint32_t b = 0, d = 0;
    EXPECT_EQ(vtFileReadStr(f, magic, 4), 1);
    EXPECT_EQ(vtFileReadLE16(f, &a), 1);
    EXPECT_EQ(vtFileReadLE32(f, &b), 1);
    EXPECT_EQ(vtFileReadBE16(f, &c), 1);
    EXPECT_EQ(vtFileReadBE32(f, &d), 1);
    EXPECT_EQ(a, 0x0120);
    EXPECT_EQ(b, 0x12345678u);
    EXPECT_EQ(c, 0xabcd);
    EXPECT_EQ(d, 0x01020304u);
    d = 5;
    EXPECT_EQ(vtFileReadBE32(f, &d), 0);
    EXPECT_EQ(d, 5u);
    fclose(f);
}

// More than the first buffer holds, read from where the file stands.
TEST(Stream, ReadAllTakesTheRestOfAFile) {
    FILE* f = tmpfile();
    ASSERT_TRUE(f);
    std::vector<uint8_t> bytes(200003);
    // The i / 251 term shifts the pattern so bytes do not repeat with a 256-byte period; reading
    // from offset 3 checks that read-all starts at the current position.
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 7 + i / 251);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(fseek(f, 3, SEEK_SET), 0);
    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(vtFileReadAll(f, &data, &size), 0);
    ASSERT_EQ(size, bytes.size() - 3);
    EXPECT_EQ(memcmp(data, bytes.data() + 3, size), 0);
    vtFree(data);
    // At the end: nothing, but a buffer all the same.
    ASSERT_EQ(vtFileReadAll(f, &data, &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_NE(data, nullptr);
    vtFree(data);
    fclose(f);
}

TEST(Stream, ReadAllReportsAFailedRead) {
#ifdef _WIN32
    // msvcrt reads a write-only stream as an empty file, with no error to report.
    GTEST_SKIP() << "no failing read on a write-only stream here";
#endif
    std::string dir = makeTempDir();
    std::string path = dir + "/out.bin";
    FILE* f = fopen(path.c_str(), "wb"); // open for writing only: every read fails
    ASSERT_TRUE(f);
    ASSERT_GE(fputs("bytes", f), 0);
    rewind(f);
    // data and size start as junk so the test sees a failed read reset them to nullptr and 0.
    uint8_t* data = reinterpret_cast<uint8_t*>(&dir);
    uint32_t size = 9;
    EXPECT_NE(vtFileReadAll(f, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    fclose(f);
    removeTree(dir);
}
