/*
 * Tests the XM module builder. A module built from new patterns, instruments and samples is saved
 * to memory and loaded back, and the result must match field for field. Other tests check the
 * silent contents of new samples and the slot limits for patterns. They also check that
 * qvxAddXMSampleInstrument fills one sample slot and one instrument slot together, and refuses the
 * call when either table is full.
 */
#include <gtest/gtest.h>

#include "support/qvxequal.h"
#include "vantel/vantel.h"

// What the builder makes is what the loader makes: saved and loaded again, a module built
// from its parts comes back field for field.
TEST(ModuleBuilder, PartsLoadBackUnchanged) {
    // The last argument is the channel count, as the later check of nchannels shows.
    QVXModule* m = qvxNewXMModule("built", "builder", 3);
    ASSERT_TRUE(m);
    // Each pattern holds rows times channels cells, so this one has 5 × 3 = 15 cells.
    QVXPattern* a = qvxAddXMPattern(m, 5);
    QVXPattern* b = qvxAddXMPattern(m, 2);
    ASSERT_TRUE(a && b);
    a->data[0] = {48, 0, 64, -1, -1};
    b->data[5] = {50, 0, -1, 12, 40};
    m->nOrders = 3;
    m->orderList[0] = 0;
    m->orderList[1] = 1;
    m->orderList[2] = 0;
    m->nExtInstruments = 1;
    QVXExtInstrument* inst = m->extInstruments[0] = qvxNewXMInstrument("two", 2);
    ASSERT_TRUE(inst);
    // Notes 0 to 47 use the instrument's first sample and notes 48 to 95 use its second.
    for (int j = 0; j < 96; j++) inst->sNumForNotes[j] = j < 48 ? 0 : 1;
    m->nSamples = 2;
    m->samples[0] = qvxNewXMSample("narrow", 10, false);
    m->samples[1] = qvxNewXMSample("wide", 7, true);
    ASSERT_TRUE(m->samples[0] && m->samples[1]);
    // This adds a third sample and a second instrument, so the save also covers an instrument made
    // by the helper.
    ASSERT_TRUE(qvxAddXMSampleInstrument(m, "one", "lone", 5, false));

    uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(qvxSaveXMToMemory(m, &data, &size), VTERR_OK);
    QVXModule* back = nullptr;
    EXPECT_EQ(qvxLoadXMFromMemory(data, size, &back), VTERR_OK);
    // The buffer from the save is released with vtFree once loading has consumed it.
    vtFree(data);
    ASSERT_TRUE(back);
    // An empty diff means no field differs.
    EXPECT_EQ(qvxModuleDiff(m, back), "");
    qvxFreeModule(back);
    qvxFreeModule(m);
}

TEST(ModuleBuilder, SilentSamplesAndEmptyPatterns) {
    QVXSample* narrow = qvxNewXMSample("n", 6, false);
    QVXSample* wide = qvxNewXMSample("w", 6, true);
    // A zero-length sample still gets a data pointer that is not null.
    QVXSample* none = qvxNewXMSample("", 0, true);
    ASSERT_TRUE(narrow && wide && none);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(((uint8_t*)narrow->data)[i], 128) << i; // 8-bit silence is the zero line
        EXPECT_EQ(((int16_t*)wide->data)[i], 0) << i;
    }
    EXPECT_EQ(narrow->flags, 0);
    EXPECT_EQ(wide->flags, QVX_SAMPLE_16BIT);
    EXPECT_NE(none->data, nullptr);
    EXPECT_EQ(none->size, 0);
    for (QVXSample* s : {narrow, wide, none}) {
        // These samples belong to no module, so each part is freed by hand.
        vtFree(s->desc);
        vtFree(s->data);
        vtFree(s);
    }

    QVXModule* m = qvxNewXMModule("m", "t", 2);
    ASSERT_TRUE(m);
    // A new module already owns the 64-row empty pattern, yet it counts no patterns until one is
    // added.
    ASSERT_TRUE(m->patterns[QVX_EMPTY_PATTERN]);
    EXPECT_EQ(m->patterns[QVX_EMPTY_PATTERN]->nrows, 64);
    QVXPattern* p = qvxAddXMPattern(m, 3);
    ASSERT_TRUE(p);
    EXPECT_EQ(m->nPatterns, 1);
    EXPECT_EQ(m->patterns[0], p);
    EXPECT_EQ(p->nchannels, 2);
    for (int i = 0; i < 6; i++) EXPECT_EQ(p->data[i].note, QVX_NOTE_NONE) << i;
    // The last slot is the empty pattern's: a module holds no more.
    m->nPatterns = QVX_MAX_PATTERNS;
    EXPECT_EQ(qvxAddXMPattern(m, 3), nullptr);
    EXPECT_EQ(m->nPatterns, QVX_MAX_PATTERNS);
    // The real count is restored so that freeing the module sees only the pattern that was added.
    m->nPatterns = 1;
    qvxFreeModule(m);
}

TEST(ModuleBuilder, SampleInstrumentTakesTheNextSlots) {
    QVXModule* m = qvxNewXMModule("m", "t", 1);
    ASSERT_TRUE(m);
    // Each call fills one sample slot and one instrument slot, so after two calls both counts are
    // 2.
    ASSERT_TRUE(qvxAddXMSampleInstrument(m, "first", "a", 3, false));
    QVXSample* s = qvxAddXMSampleInstrument(m, "second", "b", 4, true);
    ASSERT_TRUE(s);
    EXPECT_EQ(m->nSamples, 2);
    EXPECT_EQ(m->nExtInstruments, 2);
    EXPECT_EQ(m->samples[1], s);
    EXPECT_STREQ(s->desc, "b");
    EXPECT_EQ(s->flags, QVX_SAMPLE_16BIT);
    const QVXExtInstrument* inst = m->extInstruments[1];
    ASSERT_TRUE(inst);
    EXPECT_STREQ(inst->desc, "second");
    EXPECT_EQ(inst->nsamples, 1);
    for (int j = 0; j < QVX_MAX_NOTES; j++)
        EXPECT_EQ(inst->sNumForNotes[j], j < 96 ? 1 : -1) << j; // XM maps notes 0 - 95
    // Full slots: nothing is added.
    m->nSamples = QVX_MAX_SAMPLES;
    EXPECT_EQ(qvxAddXMSampleInstrument(m, "third", "c", 1, false), nullptr);
    EXPECT_EQ(m->nExtInstruments, 2);
    m->nSamples = 2;
    // A full instrument table also refuses the call and leaves the sample count unchanged.
    m->nExtInstruments = QVX_MAX_EXTINSTRUMENTS;
    EXPECT_EQ(qvxAddXMSampleInstrument(m, "third", "c", 1, false), nullptr);
    EXPECT_EQ(m->nSamples, 2);
    m->nExtInstruments = 2;
    qvxFreeModule(m);
}
