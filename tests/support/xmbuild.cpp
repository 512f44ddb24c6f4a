/*
 * Builds XM files byte by byte from the definitions in xmbuild.h, collects the library's error and
 * warning reports, and makes the tests' in-memory module. buildXM writes the fixed header, an
 * order table sized by the header-size field, then each pattern's header and packed data, then
 * each instrument through instrument(), which puts all its sample headers before all their data.
 * Counts and lengths left at -1 follow the definition's vectors, while values that are set are
 * written as given, even when they disagree with the data. ReportCapture points both library hooks
 * at capture() through one file-level pointer, so only the most recently made capture collects
 * reports.
 */
#include "support/xmbuild.h"

#include <cstdarg>
#include <cstring>

#include "vantel/qvxbuild.h"
#include "vantel/qvx.h"
#include "vantel/vtmem.h"

// Cuts the text to width and pads it with NULs, so "ab" at width 4 becomes "ab\0\0".
static std::string field(const std::string& text, size_t width) {
    std::string s = text.substr(0, width);
    s.resize(width, '\0');
    return s;
}

static std::string envelopePoints(const XMEnvDef& e) {
    std::string s;
    // Writes all 12 points as x then y, 16 bits each, giving 48 bytes whatever nPoints says.
    for (int k = 0; k < 12; k++) s += le16(e.points[k][0]) + le16(e.points[k][1]);
    return s;
}

// Padding up to a header size, unless the size is absurd (a test of huge sizes).
static void padTo(std::string& h, uint32_t headerSize) {
    // Only ever grows the header: a size smaller than what is already written leaves the header as
    // it is.
    if (headerSize > h.size() && headerSize < (1u << 20)) h.resize(headerSize, '\0');
}

static std::string instrument(const XMInstrumentDef& in) {
    int nsamples = in.nsamples >= 0 ? in.nsamples : (int)in.samples.size();
    // Writes the 29-byte start of the instrument header: size 4, name 22, one zero byte, then the
    // sample count in 2 bytes.
    std::string h = le32(in.headerSize) + field(in.name, 22) + bytes({0}) + le16(nsamples);
    if (nsamples == 0) {
        // An instrument without samples: the header size says where the next one starts.
        padTo(h, in.headerSize);
        return h;
    }
    // The value 40 matches each sample header below: 4+4+4 bytes, 6 single bytes and a 22-byte
    // name.
    h += le32(40);
    h += std::string((const char*)in.noteSamples, 96);
    h += envelopePoints(in.vol) + envelopePoints(in.pan);
    h += bytes({in.vol.nPoints, in.pan.nPoints, in.vol.sustain, in.vol.loopS, in.vol.loopE,
                in.pan.sustain, in.pan.loopS, in.pan.loopE, in.vol.type, in.pan.type,
                in.vibratoType, in.vibratoSweep, in.vibratoDepth, in.vibratoRate});
    // The header is now 243 bytes, so the default headerSize of 263 adds 20 bytes of zeros.
    h += le16(in.fadeOut) + le16(0);
    padTo(h, in.headerSize);
    std::string data;
    for (const XMSampleDef& s : in.samples) {
        // A test can set a length the data does not have by clearing lengthFromData.
        uint32_t length = s.lengthFromData ? (uint32_t)s.data.size() : s.length;
        h += le32(length) + le32(s.loopStart) + le32(s.loopLength);
        h += bytes({s.volume, s.finetune, s.type, s.panning, s.relNote, 0});
        h += field(s.name, 22);
        data += s.data;
    }
    // Every sample header comes first, then the sample data in the same order.
    return h + data;
}

std::string buildXM(const XMFileDef& def) {
    int songLength = def.songLength >= 0 ? def.songLength : (int)def.orders.size();
    int nPatterns = def.nPatterns >= 0 ? def.nPatterns : (int)def.patterns.size();
    int nInstruments = def.nInstruments >= 0 ? def.nInstruments : (int)def.instruments.size();
    // These fields take 64 bytes, and the eight 16-bit counts below bring the header to 80.
    std::string f = field(def.ident, 17) + field(def.name, 20) + bytes({def.marker}) +
                    field(def.tracker, 20) + le16(def.version) + le32(def.headerSize);
    for (int v : {songLength, def.restart, def.channels, nPatterns, nInstruments, def.flags,
                  def.speed, def.tempo})
        f += le16(v);
    // The order table and anything else the header size covers.
    size_t tableEnd = 60 + (size_t)def.headerSize;
    std::string table((const char*)def.orders.data(), def.orders.size());
    // A header size below 20 would put tableEnd before the 80 bytes already written, so in that
    // case no table is written at all.
    if (def.headerSize >= 20) {
        // Orders beyond the space are cut off, and fewer are padded with zeros.
        table.resize(tableEnd - f.size(), '\0');
        f += table;
    }
    for (const XMPatternDef& p : def.patterns) {
        int packedSize = p.packedSize >= 0 ? p.packedSize : (int)p.packed.size();
        f += le32(p.headerLength) + bytes({p.packing}) + le16(p.rows) + le16(packedSize);
        f += p.headerExtra + p.packed;
    }
    for (const XMInstrumentDef& in : def.instruments) f += instrument(in);
    return f + def.trailing;
}

std::string buildTinyXM() {
    XMFileDef def;
    XMPatternDef p;
    p.rows = 4;
    // The pattern has 4 rows and no packed data, and the instrument has no samples, so it is
    // written padded to 263 bytes.
    def.patterns = {p};
    def.instruments = {XMInstrumentDef()};
    return buildXM(def);
}

// ---- Report capture ----

static ReportCapture* activeCapture = nullptr;

static int capture(char kind, int code, const char* file, int line, const char* fmt, va_list ap) {
    char text[1024];
    // The message is cut to 1023 characters.
    vsnprintf(text, sizeof(text), fmt, ap);
    std::string r = std::string("[") + (file ? file : "") + "]" + kind;
    // The code appears only when it is positive.
    if (code > 0) r += "(" + std::to_string(code) + ")";
    r += std::string(": ") + text;
    if (activeCapture) {
        activeCapture->reports.push_back(r);
        activeCapture->lines.push_back(line);
    }
    // Returns the length of the formatted report whether or not a capture is active.
    return (int)r.size();
}

static int captureError(int code, const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = capture('E', code, file, line, fmt, ap);
    va_end(ap);
    return n;
}

static int captureWarning(int code, const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = capture('W', code, file, line, fmt, ap);
    va_end(ap);
    return n;
}

ReportCapture::ReportCapture() {
    qvxInit();
    activeCapture = this;
    qvxErrorFunc = captureError;
    qvxWarningFunc = captureWarning;
}

ReportCapture::~ReportCapture() {
    activeCapture = nullptr;
    qvxInit();
}

// ---- Modules in memory ----

QVXModule* newXMModule(int nChannels) {
    return qvxNewXMModule("in memory", "vantel tests", nChannels);
}
