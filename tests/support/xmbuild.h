// Test helpers for the XM loader and writer: a byte-level XM file builder whose every field
// can be set (also to values a writer would never produce), a hook that captures the sound
// library's reports, and the tests' module made with the module builder (qvxbuild.h).
#ifndef VT_TESTS_XMBUILD_H
#define VT_TESTS_XMBUILD_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "vantel/qvxmod.h"

// ---- Byte-level XM files ----

struct XMSampleDef {
    uint32_t length = 0; // used when lengthFromData is false
    uint32_t loopStart = 0, loopLength = 0;
    int volume = 64, finetune = 0, type = 0, panning = 128, relNote = 0;
    std::string name;
    std::string data; // bytes as stored (delta-coded)
    bool lengthFromData = true;
};

struct XMEnvDef {
    int points[12][2] = {};
    int nPoints = 0, sustain = 0, loopS = 0, loopE = 0, type = 0;
};

struct XMInstrumentDef {
    uint32_t headerSize = 263;
    std::string name;
    int nsamples = -1; // -1: samples.size()
    uint8_t noteSamples[96] = {};
    XMEnvDef vol, pan;
    int vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0, fadeOut = 0;
    std::vector<XMSampleDef> samples;
};

struct XMPatternDef {
    uint32_t headerLength = 9;
    int packing = 0;
    int rows = 1;
    std::string packed;
    int packedSize = -1;     // -1: packed.size()
    std::string headerExtra; // bytes between the 9 known header bytes and the data
};

struct XMFileDef {
    std::string ident = "Extended Module: ";
    std::string name = "test song";
    int marker = 0x1A;
    std::string tracker = "vantel tests";
    int version = 0x0104;
    uint32_t headerSize = 276;
    int songLength = -1; // -1: orders.size()
    int restart = 0;
    int channels = 1;
    int nPatterns = -1;    // -1: patterns.size()
    int nInstruments = -1; // -1: instruments.size()
    int flags = 1;
    int speed = 6, tempo = 125;
    std::vector<uint8_t> orders = {0};
    std::vector<XMPatternDef> patterns;
    std::vector<XMInstrumentDef> instruments;
    std::string trailing;
};

std::string buildXM(const XMFileDef& def);
// A valid song of one empty 4-row pattern and one empty instrument: an input for the tools.
std::string buildTinyXM();

// ---- Report capture ----

// While alive, the sound library's reports are collected instead of printed, as
// "[file]E(code): message" (the line left out) and with the line in `lines`.
class ReportCapture {
  public:
    ReportCapture();
    ~ReportCapture();
    std::vector<std::string> reports;
    std::vector<int> lines;
};

// ---- Modules in memory ----

// The tests' module: qvxNewXMModule with the tests' names (instruments and samples come
// from qvxNewXMInstrument and qvxNewXMSample).
QVXModule* newXMModule(int nChannels);

#endif
