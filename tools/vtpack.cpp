// vtpack: creates, lists, extracts and verifies PACK archives with the engine's own reader
// and writer. Exit status: 0 success, 1 a failure (reported on standard error), 2 bad usage.
// create checks every input before it writes, and writes beside the archive, renaming into
// place only on success: a failed run leaves an existing archive as it was.
// Extraction writes only plain file names directly inside the target directory: entry names
// that could reach elsewhere are refused, never rewritten, and existing symbolic links are
// not followed where the system allows it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tools/consolemain.h"
#include "tools/toolsetup.h"
#include "vantel/vantel.h"

// Printed by --help just before the option table that kw_args_help writes, which is why it ends
// with "Options:".
static const char kUsage[] = "Usage: vtpack create ARCHIVE FILE...\n"
                             "       vtpack list ARCHIVE\n"
                             "       vtpack extract ARCHIVE [NAME...] [-C DIR]\n"
                             "       vtpack verify ARCHIVE\n"
                             "\n"
                             "create   packs the files, each under its base name (at most 31 "
                             "bytes), zlib level 9;\n"
                             "         an existing ARCHIVE is replaced only when all went well\n"
                             "list     prints name, unpacked size, packed size and flags\n"
                             "extract  inflates all entries, or the named ones, into DIR (the "
                             "current folder\n"
                             "         without -C); names that are not plain file names "
                             "(empty, '.', '..',\n"
                             "         or holding '/', '\\', ':' or control characters) are "
                             "refused\n"
                             "verify   inflates every entry and checks its size\n"
                             "\n"
                             "Options:\n";

// Ids handed to onOption; each must equal the id in its row of kOptions.
enum { OPT_HELP, OPT_VERSION, OPT_DIR, OPT_VERBOSE };

// KWOPT_HAS_ARG makes -C take the next word as its value, or the text after '=' in
// --directory=DIR; the other rows take no value.
static const KWOptArg kOptions[] = {
    {OPT_HELP, 'h', "help", "Show this help (also -?)", 0},
    {OPT_VERSION, 0, "version", "Show the program's name and version", 0},
    {OPT_DIR, 'C', "directory", "Extract into this folder (made if missing)", KWOPT_HAS_ARG},
    {OPT_VERBOSE, 'v', "verbose", "Be more verbose", 0},
};
// Derived from the array, so adding a row needs no other change.
static const int kNumOptions = (int)(sizeof(kOptions) / sizeof(kOptions[0]));

// The name with control characters and bytes above 0x7e shown as \xNN.
static std::string shown(const char* name) {
    std::string out;
    // Bytes are read as unsigned so that those above 0x7f compare as large values and get escaped.
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) {
        if (*p < 0x20 || *p > 0x7e) {
            // A newline (0x0a) becomes the four characters \x0a, which with the terminator fill
            // the five bytes exactly.
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", *p);
            out += hex;
        } else {
            out += (char)*p;
        }
    }
    return out;
}

// Both separators count on every platform, so "a/b\\c.txt" gives "c.txt" and "dir/" gives an empty
// name; the result points into path.
static const char* baseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

// The file's bytes in a new buffer from vtMalloc; returns an error code.
static int readWholeFile(const char* path, uint8_t** data, uint32_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return vtGetErrno();
    int e = vtFileReadAll(f, data, size);
    fclose(f);
    // vtFileReadAll's errno values become engine codes: EFBIG gives VTERR_BOUNDS, ENOMEM gives
    // VTERR_MALLOC and any other nonzero value VTERR_FREAD.
    if (e == EFBIG) return VTERR_BOUNDS;
    if (e == ENOMEM) return VTERR_MALLOC;
    return e ? VTERR_FREAD : VTERR_OK;
}

// Every name is checked before the archive is touched, so a bad name leaves no file behind.
static int checkCreateNames(int nFiles, char** files) {
    for (int i = 0; i < nFiles; i++) {
        const char* name = baseName(files[i]);
        if (name[0] == '\0') {
            vtError("'%s' has no file name to use as an entry name\n", shown(files[i]).c_str());
            return 0;
        }
        // The test is >=, so the longest accepted name is VTPACK_NAME_SIZE - 1 bytes, the limit
        // the message prints.
        if (strlen(name) >= VTPACK_NAME_SIZE) {
            vtError("entry name '%s' is %u bytes long; at most %d are allowed\n",
                    shown(name).c_str(), (unsigned)strlen(name), VTPACK_NAME_SIZE - 1);
            return 0;
        }
        // Each name is compared with every earlier one, so inputs such as a/x and b/x, which share
        // a base name, are rejected before any file is read.
        for (int j = 0; j < i; j++) {
            if (strcmp(baseName(files[j]), name) == 0) {
                vtError("'%s' and '%s' would both be entry '%s'\n", shown(files[j]).c_str(),
                        shown(files[i]).c_str(), shown(name).c_str());
                return 0;
            }
        }
    }
    return 1;
}

// Every input is checked before anything is written: it must be a readable file and not
// the archive itself.
static int checkCreateInputs(const char* archive, int nFiles, char** files) {
    // The first failing input ends the check with its message; later inputs are not examined.
    for (int i = 0; i < nFiles; i++) {
        std::string why = tool::inputProblem(files[i]);
        if (!why.empty()) {
            tool::fail(files[i], why);
            return 0;
        }
        if (tool::sameFile(files[i], archive)) {
            tool::fail(files[i], "is the archive being written; not packed into itself");
            return 0;
        }
    }
    return 1;
}

static int cmdCreate(const char* archive, int nFiles, char** files) {
    // Both checks run before prepareReplacement, so a rejected name or input creates no temporary
    // file and gives exit status 1.
    if (!checkCreateNames(nFiles, files) || !checkCreateInputs(archive, nFiles, files)) return 1;
    for (int i = 0; i < nFiles; i++) tool::noteInput(files[i]);
    std::string real, temp;
    std::string why = tool::prepareReplacement(archive, &real, &temp);
    if (!why.empty()) return tool::fail(archive, why);
    VTPackWriter* w;
    // The writer works on temp, not the archive path; every failure from here on removes temp.
    int rc = vtPackWriterOpen(temp.c_str(), &w);
    if (rc != VTERR_OK) {
        tool::removeTemp(temp);
        return tool::fail(archive, vtErrorStr(rc));
    }
    // The rc test in the condition ends the loop at the first read or add failure, so later files
    // are not read.
    for (int i = 0; i < nFiles && rc == VTERR_OK; i++) {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        rc = readWholeFile(files[i], &data, &size);
        if (rc != VTERR_OK) {
            tool::fail(files[i], vtErrorStr(rc));
            break;
        }
        rc = vtPackWriterAdd(w, baseName(files[i]), data, size, 0);
        vtFree(data);
        if (rc != VTERR_OK) tool::fail(files[i], std::string("cannot add: ") + vtErrorStr(rc));
    }
    // The writer is closed on every path, but its error is reported only when nothing failed
    // earlier, so the first failure's message is the one shown.
    int closeRc = vtPackWriterClose(w);
    if (rc == VTERR_OK && closeRc != VTERR_OK) {
        tool::fail(archive, vtErrorStr(closeRc));
        rc = closeRc;
    }
    int err = 0;
    // Replacement is tried only after a clean close; its error code is shown through strerror and
    // then turned into VTERR_FWRITE so the cleanup below runs.
    if (rc == VTERR_OK && (err = tool::replaceWith(temp, real)) != 0) {
        tool::fail(archive, strerror(err));
        rc = VTERR_FWRITE;
    }
    // Any failure, including one from replaceWith, removes temp and gives exit status 1.
    if (rc != VTERR_OK) {
        tool::removeTemp(temp);
        return 1;
    }
    return 0;
}

// Shared by list, verify and extract; on every failure the error has already been reported when
// null comes back, so callers only return 1.
static VTPackFile* openArchive(const char* archive) {
    std::string why = tool::inputProblem(archive);
    if (!why.empty()) {
        tool::fail(archive, why);
        return nullptr;
    }
    tool::noteInput(archive);
    VTPackFile* pack;
    int rc = vtPackOpen(archive, &pack, 1);
    if (rc != VTERR_OK) {
        tool::fail(archive, vtErrorStr(rc));
        return nullptr;
    }
    return pack;
}

static int cmdList(const char* archive) {
    VTPackFile* pack = openArchive(archive);
    if (!pack) return 1;
    // The 31-wide name column fits the longest name create accepts; an escaped name can run wider
    // and push the other columns right.
    printf("%-31s %10s %10s %s\n", "NAME", "UNPACKED", "PACKED", "FLAGS");
    for (VTPackEntry* e = pack->entries; e; e = e->next)
        printf("%-31s %10u %10u 0x%08x\n", shown(e->name).c_str(), e->unpackedSize, e->packedSize,
               e->flags);
    vtPackClose(pack);
    return 0;
}

// Inflates the entry into res (raw data owned by the caller, released with vtFree).
static int inflateEntry(VTPackFile* pack, const VTPackEntry* e, VTResource* res) {
    *res = VTResource();
    res->ops = &vtMemOps;
    int rc = vtPackInflate(pack, e, res);
    // A success whose output size differs from the size recorded in the entry is turned into
    // VTERR_COMPRESSION, so verify and extract fail such entries. Callers free res.data on either
    // result, which is why res is reset first.
    if (rc == VTERR_OK && res->size != e->unpackedSize) rc = VTERR_COMPRESSION;
    return rc;
}

static int cmdVerify(const char* archive) {
    VTPackFile* pack = openArchive(archive);
    if (!pack) return 1;
    unsigned nEntries = 0, nFailed = 0;
    // nEntries counts in the loop step, so failed entries are included, and every entry is tried
    // even after one fails.
    for (VTPackEntry* e = pack->entries; e; e = e->next, nEntries++) {
        VTResource res;
        int rc = inflateEntry(pack, e, &res);
        vtFree(res.data);
        if (rc == VTERR_OK) {
            printf("%s: OK, %u bytes\n", shown(e->name).c_str(), e->unpackedSize);
        } else {
            printf("%s: FAILED, %s\n", shown(e->name).c_str(), vtErrorStr(rc));
            nFailed++;
        }
    }
    vtPackClose(pack);
    printf("%u entries, %u failed\n", nEntries, nFailed);
    // An archive with no entries prints "0 entries, 0 failed" and exits 0.
    return nFailed ? 1 : 0;
}

// Why the name must not be used as a file name inside the target directory, or null.
static const char* unsafeReason(const char* name) {
    if (name[0] == '\0') return "the name is empty";
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return "the name is a directory";
    // Bytes 0x80 and above pass, unlike in shown, so multibyte names can be extracted; ':' is
    // refused on every platform, so "a:b" is refused on Linux too.
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) {
        if (*p == '/' || *p == '\\') return "the name holds a path separator";
        if (*p == ':') return "the name holds a drive separator";
        if (*p < 0x20 || *p == 0x7f) return "the name holds a control character";
    }
    return nullptr;
}

// Written beside the target and renamed into place, so that a failed write never leaves a
// truncated file where one was; a symbolic link in the target's place is refused rather
// than followed or replaced.
static std::string writeOutput(const std::string& path, const uint8_t* data, uint32_t size) {
#ifndef _WIN32
    // lstat examines the path itself rather than what a link points to; a path that does not exist
    // passes. The test is compiled only outside Windows.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "is a symbolic link; not followed";
#endif
    tool::Output out;
    // Short-circuiting runs write only after a successful open and commit only after a successful
    // write; an empty string means success, otherwise out.error() is the message.
    if (out.open(path) && out.write(data, size) && out.commit()) return "";
    return out.error();
}

static int extractEntry(VTPackFile* pack, const VTPackEntry* e, const char* archive,
                        const char* dir) {
    // A refused name returns 0, so it makes the exit status 1, and nothing in the target directory
    // is touched.
    const char* why = unsafeReason(e->name);
    if (why) {
        vtError("refused entry '%s': %s; nothing written for it\n", shown(e->name).c_str(), why);
        return 0;
    }
    // The name has passed unsafeReason, so joining with "/" keeps the path directly inside dir.
    std::string path = std::string(dir) + "/" + e->name;
    // Checked before inflating, so extracting into the archive's own folder cannot overwrite the
    // archive being read.
    if (tool::sameFile(path, archive)) {
        tool::fail(path, "is the archive being read; not overwritten");
        return 0;
    }
    VTResource res;
    int rc = inflateEntry(pack, e, &res);
    if (rc == VTERR_OK) {
        std::string failure = writeOutput(path, res.data, res.size);
        if (!failure.empty()) {
            tool::fail(path, failure);
            // VTERR_FWRITE only marks the failure so the shared cleanup and return 0 below apply.
            rc = VTERR_FWRITE;
        }
    }
    vtFree(res.data);
    if (rc != VTERR_OK) return 0;
    // Printed only after the file was written; the name holds no control characters by now, so it
    // is shown unescaped.
    printf("%s\n", e->name);
    return 1;
}

static int cmdExtract(const char* archive, const std::vector<const char*>& names, const char* dir) {
    // The folder is made before the archive is opened; if that fails the archive is never read.
    int err = tool::makeFolders(dir);
    if (err) return tool::fail(dir, std::string("cannot extract into it: ") + strerror(err));
    VTPackFile* pack = openArchive(archive);
    if (!pack) return 1;
    int ok = 1;
    if (names.empty()) {
        for (VTPackEntry* e = pack->entries; e; e = e->next) {
            // Only the first entry of each name is written; a later duplicate is reported but does
            // not change the exit status.
            if (vtPackFind(pack->entries, e->name) != e) {
                vtError("skipped entry '%s': an earlier entry has the same name\n",
                        shown(e->name).c_str());
                continue;
            }
            ok &= extractEntry(pack, e, archive, dir);
        }
    }
    // With no names this loop does nothing. A name given twice is extracted twice, and a missing
    // name sets the failure status while the rest are still tried.
    for (const char* name : names) {
        VTPackEntry* e = vtPackFind(pack->entries, name);
        if (!e) {
            vtError("no entry named '%s' in '%s'\n", shown(name).c_str(), archive);
            ok = 0;
            continue;
        }
        ok &= extractEntry(pack, e, archive, dir);
    }
    vtPackClose(pack);
    return ok ? 0 : 1;
}

// Filled by onOption and onArgument while kw_args_process runs, and read by main only afterwards.
static const char* gDir = nullptr;
static bool gHelp = false, gVersion = false, gBad = false;
static std::vector<const char*> gArgs;

static int onOption(int id, const char* value, const char*) {
    switch (id) {
    case OPT_HELP:
        gHelp = true;
        break;
    case OPT_VERSION:
        gVersion = true;
        break;
    case OPT_DIR:
        // A second -C is an error rather than an override; returning 0 stops parsing, and gBad
        // makes main report a usage error.
        if (gDir) {
            vtError("-C given twice\n");
            gBad = true;
            return 0;
        }
        gDir = value;
        break;
    case OPT_VERBOSE:
        // Each -v raises the level by one, so -vv gives two.
        vtVerbosity++;
        break;
    }
    return 1;
}

static int onArgument(const char* arg) {
    // Keeps non-option words in order, the command first and then its operands; options may sit
    // anywhere among them.
    gArgs.push_back(arg);
    return 1;
}

int main(int argc, char** argv) {
    tool::init("vtpack", "PACK archive tool");
    tool::Args args(argc, argv, kOptions, kNumOptions);
    // The trailing 1 is stopOnError, so the first bad option ends parsing.
    if (!kw_args_process(args.argc(), args.argv(), kOptions, kNumOptions, onOption, onArgument,
                         1) ||
        gBad)
        return tool::usageError();
    // Help wins over version and over any command, and both are handled before a command is
    // required.
    if (gHelp) {
        fputs(kUsage, stdout);
        kw_args_help(stdout, kOptions, kNumOptions);
        return 0;
    }
    if (gVersion) return tool::printVersion();
    if (gArgs.empty()) return tool::usageError("no command given");
    const std::string cmd = gArgs[0];
    const size_t n = gArgs.size();
    // -C with any other command is a usage error rather than ignored.
    if (cmd != "extract" && gDir) return tool::usageError("-C belongs to extract");
    if (cmd == "create") {
        if (n < 3) return tool::usageError("create needs an archive and at least one file");
        // The n - 2 words after the command and archive are the files to pack.
        return cmdCreate(gArgs[1], (int)n - 2, const_cast<char**>(gArgs.data() + 2));
    }
    if (cmd == "list" || cmd == "verify") {
        if (n != 2) return tool::usageError("%s needs exactly one archive", cmd.c_str());
        return cmd == "list" ? cmdList(gArgs[1]) : cmdVerify(gArgs[1]);
    }
    if (cmd == "extract") {
        if (n < 2) return tool::usageError("extract needs an archive");
        // Words after the archive are entry names; with none, cmdExtract writes every entry, into
        // "." unless -C was given.
        std::vector<const char*> names(gArgs.begin() + 2, gArgs.end());
        return cmdExtract(gArgs[1], names, gDir ? gDir : ".");
    }
    // The command is escaped so control characters in a mistyped word are not echoed raw.
    return tool::usageError("unknown command '%s'", shown(cmd.c_str()).c_str());
}
