/*
 * Exercises the module model and its sample helpers through the library's own calls: allocating
 * and freeing modules, patterns, samples and instruments, widening 8-bit samples to 16 bits before
 * playback, the bounded string copy, and the in-place 8- and 16-bit decoders with their delta,
 * sign, byte-order and split flags. Objects are built with the allocators and released either by
 * qvxFreeModule, which takes whatever a module's slots hold, or piece by piece with vtFree. Error
 * output is captured from stderr and matched by text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vantel/vantel.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A new module has no patterns and no name, and every order and pattern slot is empty. The pattern
// loop runs up to QVX_MAX_PATTERNS itself, so one slot past the count is checked as well. Freeing
// a null module returns VTERR_NULLPTR.
TEST(ModuleModel, NewModuleIsEmpty) {
    QVXModule* m = qvxAllocateModule();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->nPatterns, 0);
    EXPECT_EQ(m->moduleName, nullptr);
    for (int i = 0; i < QVX_MAX_ORDERS; i++) ASSERT_EQ(m->orderList[i], -1);
    for (int i = 0; i <= QVX_MAX_PATTERNS; i++) ASSERT_EQ(m->patterns[i], nullptr);
    EXPECT_EQ(qvxFreeModule(m), VTERR_OK);
    EXPECT_EQ(qvxFreeModule(nullptr), VTERR_NULLPTR);
}

// Each field of a new cell is -1, the same marker the player tests pass for a blank column. The
// cell array and the pattern are released separately.
TEST(ModuleModel, PatternCellsStartEmpty) {
    QVXPattern* p = qvxAllocatePattern(1, 1);
    ASSERT_TRUE(p);
    const QVXNote& c = p->data[0];
    EXPECT_EQ(c.note, -1);
    EXPECT_EQ(c.instrument, -1);
    EXPECT_EQ(c.volume, -1);
    EXPECT_EQ(c.effect, -1);
    EXPECT_EQ(c.param, -1);
    vtFree(p->data);
    vtFree(p);
}

TEST(ModuleModel, PatternSizeChecked) {
    qvxInit();
    CaptureStderr();
    EXPECT_EQ(qvxAllocatePattern(0, 4), nullptr);
    std::string err = GetCapturedStderr();
    // The first 18 characters are exactly the source tag, so whatever follows it up to ']' is not
    // compared.
    EXPECT_EQ(err.substr(0, 18), "QVX[vantel/qvxmod:");
    EXPECT_NE(err.find("]E(11): Invalid nrows=0 or nchannels=4.\n"), std::string::npos);
    CaptureStderr();
    EXPECT_EQ(qvxAllocatePattern(3, -1), nullptr);
    EXPECT_NE(GetCapturedStderr().find("Invalid nrows=3 or nchannels=-1.\n"), std::string::npos);
}

// Fills the module sparsely (pattern 1 but not 0, sample 0 of 2, instrument 2 of 3, plus the
// QVX_EMPTY_PATTERN slot), so the free has to skip null slots and still release every object, name
// and description held by the filled ones.
TEST(ModuleModel, FreeReleasesEverySlotAndTheEmptyPattern) {
    QVXModule* m = qvxAllocateModule();
    m->moduleName = vtStrDup("song");
    m->nPatterns = 2;
    m->patterns[1] = qvxAllocatePattern(4, 2);
    m->patterns[QVX_EMPTY_PATTERN] = qvxAllocatePattern(64, 2);
    m->nSamples = 2;
    m->samples[0] = qvxAllocateSample();
    m->samples[0]->data = vtMalloc(10);
    m->samples[0]->desc = vtStrDup("kick");
    m->nExtInstruments = 3;
    m->extInstruments[2] = qvxAllocateExtInstrument();
    m->extInstruments[2]->desc = vtStrDup("drums");
    // A leak here shows up under the sanitizer build.
    EXPECT_EQ(qvxFreeModule(m), VTERR_OK);
}

TEST(ModuleModel, NewInstrumentMapsNoNote) {
    QVXExtInstrument* inst = qvxAllocateExtInstrument();
    for (int i = 0; i < QVX_MAX_NOTES; i++) ASSERT_EQ(inst->sNumForNotes[i], -1);
    EXPECT_EQ(inst->volumeEnv.flags, 0);
    EXPECT_EQ(inst->panningEnv.flags, 0);
    vtFree(inst);
}

// Sample 0 is 8-bit with three values and a loop, slot 1 is empty and slot 2 is already 16-bit, so
// one pass meets all three cases.
TEST(ModuleModel, ConvertWidensEightBitSamplesOnce) {
    QVXModule* m = qvxAllocateModule();
    m->nSamples = 3;
    QVXSample* s = m->samples[0] = qvxAllocateSample();
    s->size = 3;
    s->loopS = 1;
    s->loopE = 2;
    uint8_t* bytes = (uint8_t*)vtMalloc(3);
    bytes[0] = 0;
    bytes[1] = 128;
    bytes[2] = 255;
    s->data = bytes;
    QVXSample* wide = m->samples[2] = qvxAllocateSample();
    wide->size = 1;
    wide->flags = QVX_SAMPLE_16BIT;
    int16_t* w = (int16_t*)vtMalloc(2);
    w[0] = 1234;
    wide->data = w;

    // Each byte b becomes (b - 128) * 256: 0 gives -32768, 128 gives 0, and 255 gives 127 * 256 =
    // 32512. Size and loop points count samples, not bytes, so they stay 3, 1 and 2.
    EXPECT_EQ(qvxConvertModuleForPlaying(m), VTERR_OK);
    ASSERT_TRUE(s->flags & QVX_SAMPLE_16BIT);
    const int16_t* d = (const int16_t*)s->data;
    EXPECT_EQ(d[0], -32768);
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[2], 32512);
    EXPECT_EQ(s->size, 3);
    EXPECT_EQ(s->loopS, 1);
    EXPECT_EQ(s->loopE, 2);
    // A sample already flagged 16-bit keeps its own buffer and values.
    EXPECT_EQ(wide->data, w);
    EXPECT_EQ(w[0], 1234);

    // The first pass set QVX_SAMPLE_16BIT on sample 0, so this pass must leave it alone; widening
    // it again would read its 16-bit words as bytes.
    EXPECT_EQ(qvxConvertModuleForPlaying(m), VTERR_OK);
    EXPECT_EQ(((const int16_t*)s->data)[2], 32512);
    qvxFreeModule(m);
    EXPECT_EQ(qvxConvertModuleForPlaying(nullptr), VTERR_NULLPTR);
}

// Copies at most max characters and stops early at the stop character, which is not copied, so
// "key=value" with '=' gives "key". Stop 0 ends only at the string's end, trailing spaces are
// kept, and max 0 gives an empty string.
TEST(ModuleModel, StrDupLimited) {
    static const struct {
        const char* text;
        char stop;
        int max;
        const char* expected;
    } cases[] = {
        {"abcdefghijklmnopqrstuvwxyz", 0, 20, "abcdefghijklmnopqrst"},
        {"", 0, 20, ""},
        {"name  ", 0, 20, "name  "},
        {"key=value", '=', 20, "key"},
        {"abc", 0, 0, ""},
    };
    for (const auto& c : cases) {
        char* copy = qvxStrDupLimited(c.text, c.stop, c.max);
        EXPECT_STREQ(copy, c.expected);
        vtFree(copy);
    }
    // A fixed-width field with no terminating zero is read up to its width only.
    char field[20];
    // With no zero among the 20 bytes, the copy stops at max and ends its own string after exactly
    // 20 characters.
    memset(field, 'x', sizeof(field));
    char* copy = qvxStrDupLimited(field, 0, 20);
    EXPECT_EQ(std::string(copy), std::string(20, 'x'));
    vtFree(copy);
}

// Eight-bit decoding works in place, byte by byte. Delta keeps a running sum modulo 256 (0x10,
// then 0x10 + 0xF0 = 0x00, then 0x05). Sign flips the top bit after the sum, so 0x01, 0x02, 0x01
// become 0x81, 0x82, 0x81. The byte-order and split flags change nothing for single bytes.
TEST(SampleDecoding, EightBit) {
    static const struct {
        std::vector<uint8_t> in;
        int flags;
        std::vector<uint8_t> out;
    } cases[] = {
        {{0x10, 0xF0, 0x05}, QVX_DECODE_DELTA, {0x10, 0x00, 0x05}},
        {{0x01, 0x01, 0xFF}, QVX_DECODE_DELTA | QVX_DECODE_SIGN, {0x81, 0x82, 0x81}},
        {{0x00, 0xFF}, QVX_DECODE_SIGN, {0x80, 0x7F}},
        {{0x12, 0x34}, QVX_DECODE_BIGENDIAN | QVX_DECODE_SPLIT, {0x12, 0x34}},
        {{0x12, 0x34}, 0, {0x12, 0x34}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> buf = c.in;
        EXPECT_EQ(qvxDecodeSample8(buf.data(), (int)buf.size(), c.flags), 1);
        EXPECT_EQ(buf, c.out) << "flags " << c.flags;
    }
}

// Delta sums in 16 bits with wrap-around (30000 + 10000 = 40000 becomes -25536), sign flips bit
// 15, and big-endian swaps each word's bytes. Split takes the first half of the bytes as high
// bytes and the second half as low ones, so A1 B2 C3 D4 give 0xA1C3 and 0xB2D4. With split, delta
// and sign act on single bytes before they are joined: 01 01 01 01 sums to 01 02 03 04 and gives
// 0x0103, 0x0204.
TEST(SampleDecoding, SixteenBit) {
    static const struct {
        std::vector<uint8_t> bytes; // as stored, little-endian host
        int flags;
        std::vector<int> values;
    } cases[] = {
        {{0xE8, 0x03, 0x0C, 0xFE, 0x02, 0x00}, QVX_DECODE_DELTA, {1000, 500, 502}},
        {{0x30, 0x75, 0x10, 0x27}, QVX_DECODE_DELTA, {30000, -25536}},
        {{0x00, 0x00, 0xFF, 0xFF}, QVX_DECODE_SIGN, {-32768, 32767}},
        {{0x12, 0x34}, QVX_DECODE_BIGENDIAN, {0x1234}},
        {{0xA1, 0xB2, 0xC3, 0xD4}, QVX_DECODE_SPLIT, {(int16_t)0xA1C3, (int16_t)0xB2D4}},
        {{0x01, 0x01, 0x01, 0x01}, QVX_DECODE_SPLIT | QVX_DECODE_DELTA, {0x0103, 0x0204}},
        {{0x01, 0x02}, QVX_DECODE_SPLIT | QVX_DECODE_SIGN, {(int16_t)0x8182}},
        {{0x34, 0x12}, 0, {0x1234}},
        // The byte swap comes before the running sum, the sign flip after it.
        {{0x00, 0x01, 0x00, 0x02}, QVX_DECODE_BIGENDIAN | QVX_DECODE_DELTA, {1, 3}},
        {{0x01, 0x00, 0x01, 0x00},
         QVX_DECODE_DELTA | QVX_DECODE_SIGN,
         {(int16_t)0x8001, (int16_t)0x8002}},
    };
    for (const auto& c : cases) {
        // The buffer holds bytes.size() / 2 words; every case has an even byte count.
        std::vector<int16_t> buf(c.bytes.size() / 2);
        memcpy(buf.data(), c.bytes.data(), c.bytes.size());
        EXPECT_EQ(qvxDecodeSample16(buf.data(), (int)buf.size(), c.flags), 1);
        std::vector<int> got(buf.begin(), buf.end());
        EXPECT_EQ(got, c.values) << "flags " << c.flags;
    }
    // An empty buffer succeeds even when null, whatever the flags.
    EXPECT_EQ(qvxDecodeSample16(nullptr, 0, QVX_DECODE_SPLIT), 1);
    EXPECT_EQ(qvxDecodeSample8(nullptr, 0, QVX_DECODE_DELTA | QVX_DECODE_SIGN), 1);
}

// Conversion succeeds on a module without samples, and also when counted sample slots are null;
// those slots stay null.
TEST(ModuleModel, ConvertWithoutSamplesChangesNothing) {
    QVXModule* m = qvxAllocateModule();
    EXPECT_EQ(qvxConvertModuleForPlaying(m), VTERR_OK);
    m->nSamples = 2; // slots without samples
    EXPECT_EQ(qvxConvertModuleForPlaying(m), VTERR_OK);
    EXPECT_EQ(m->samples[0], nullptr);
    qvxFreeModule(m);
}
