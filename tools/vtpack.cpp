// vtpack: creates, lists, extracts and verifies PACK archives with the engine's own reader
// and writer. Exit status: 0 success, 1 a failure (reported on standard error), 2 bad usage.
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
#include "vantel/vantel.h"

static const char kUsage[] = "Usage: vtpack create ARCHIVE FILE...\n"
                             "       vtpack list ARCHIVE\n"
                             "       vtpack extract ARCHIVE [NAME...] -C DIR\n"
                             "       vtpack verify ARCHIVE\n"
                             "\n"
                             "create   packs the files, each under its base name (at most 31 "
                             "bytes), zlib level 9\n"
                             "list     prints name, unpacked size, packed size and flags\n"
                             "extract  inflates all entries, or the named ones, into DIR; "
                             "names that are not\n"
                             "         plain file names (empty, '.', '..', or holding '/', "
                             "'\\', ':' or control\n"
                             "         characters) are refused\n"
                             "verify   inflates every entry and checks its size\n";

static int usageError() {
    fputs(kUsage, stderr);
    return 2;
}

// The name with control characters and bytes above 0x7e shown as \xNN.
static std::string shown(const char* name) {
    std::string out;
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) {
        if (*p < 0x20 || *p > 0x7e) {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", *p);
            out += hex;
        } else {
            out += (char)*p;
        }
    }
    return out;
}

static const char* baseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

static int readWholeFile(const char* path, std::vector<uint8_t>& bytes) {
    FILE* f = fopen(path, "rb");
    if (!f) return vtGetErrno();
    bytes.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
        if (bytes.size() > UINT32_MAX) {
            fclose(f);
            return VTERR_BOUNDS;
        }
    }
    int rc = ferror(f) ? VTERR_FREAD : VTERR_OK;
    fclose(f);
    return rc;
}

// Every name is checked before the archive is touched, so a bad name leaves no file behind.
static int checkCreateNames(int nFiles, char** files) {
    for (int i = 0; i < nFiles; i++) {
        const char* name = baseName(files[i]);
        if (name[0] == '\0') {
            vtError("'%s' has no file name to use as an entry name\n", shown(files[i]).c_str());
            return 0;
        }
        if (strlen(name) >= VTPACK_NAME_SIZE) {
            vtError("entry name '%s' is %u bytes long; at most %d are allowed\n",
                    shown(name).c_str(), (unsigned)strlen(name), VTPACK_NAME_SIZE - 1);
            return 0;
        }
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

static int cmdCreate(const char* archive, int nFiles, char** files) {
    if (!checkCreateNames(nFiles, files)) return 1;
    VTPackWriter* w;
    int rc = vtPackWriterOpen(archive, &w);
    if (rc != VTERR_OK) {
        vtError("cannot create '%s': %s\n", archive, vtErrorStr(rc));
        return 1;
    }
    std::vector<uint8_t> bytes;
    for (int i = 0; i < nFiles && rc == VTERR_OK; i++) {
        rc = readWholeFile(files[i], bytes);
        if (rc != VTERR_OK) {
            vtError("cannot read '%s': %s\n", files[i], vtErrorStr(rc));
            break;
        }
        rc = vtPackWriterAdd(w, baseName(files[i]), bytes.data(), (uint32_t)bytes.size(), 0);
        if (rc != VTERR_OK) vtError("cannot add '%s': %s\n", files[i], vtErrorStr(rc));
    }
    int closeRc = vtPackWriterClose(w);
    if (rc == VTERR_OK && closeRc != VTERR_OK) {
        vtError("cannot write '%s': %s\n", archive, vtErrorStr(closeRc));
        rc = closeRc;
    }
    if (rc != VTERR_OK) {
        remove(archive);
        return 1;
    }
    return 0;
}

static VTPackFile* openArchive(const char* archive) {
    VTPackFile* pack;
    int rc = vtPackOpen(archive, &pack, 1);
    if (rc != VTERR_OK) {
        vtError("cannot open archive '%s': #%i %s\n", archive, rc, vtErrorStr(rc));
        return nullptr;
    }
    return pack;
}

static int cmdList(const char* archive) {
    VTPackFile* pack = openArchive(archive);
    if (!pack) return 1;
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
    if (rc == VTERR_OK && res->size != e->unpackedSize) rc = VTERR_COMPRESSION;
    return rc;
}

static int cmdVerify(const char* archive) {
    VTPackFile* pack = openArchive(archive);
    if (!pack) return 1;
    unsigned nEntries = 0, nFailed = 0;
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
    return nFailed ? 1 : 0;
}

// Why the name must not be used as a file name inside the target directory, or null.
static const char* unsafeReason(const char* name) {
    if (name[0] == '\0') return "the name is empty";
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return "the name is a directory";
    for (const unsigned char* p = (const unsigned char*)name; *p; p++) {
        if (*p == '/' || *p == '\\') return "the name holds a path separator";
        if (*p == ':') return "the name holds a drive separator";
        if (*p < 0x20 || *p == 0x7f) return "the name holds a control character";
    }
    return nullptr;
}

static int writeOutput(const std::string& path, const uint8_t* data, uint32_t size) {
    int oflags = O_WRONLY | O_CREAT | O_TRUNC;
#ifdef O_NOFOLLOW
    oflags |= O_NOFOLLOW;
#endif
#ifdef O_BINARY
    oflags |= O_BINARY;
#endif
    int fd = open(path.c_str(), oflags, 0644);
    if (fd < 0) return vtGetErrno();
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        int rc = vtGetErrno();
        close(fd);
        return rc;
    }
    int ok = size == 0 || fwrite(data, size, 1, f) == 1;
    if (fclose(f) != 0) ok = 0;
    return ok ? VTERR_OK : VTERR_FWRITE;
}

static int extractEntry(VTPackFile* pack, const VTPackEntry* e, const char* dir) {
    const char* why = unsafeReason(e->name);
    if (why) {
        vtError("refused entry '%s': %s; nothing written for it\n", shown(e->name).c_str(), why);
        return 0;
    }
    VTResource res;
    int rc = inflateEntry(pack, e, &res);
    if (rc == VTERR_OK) {
        std::string path = std::string(dir) + "/" + e->name;
        rc = writeOutput(path, res.data, res.size);
        if (rc != VTERR_OK) vtError("cannot write '%s': %s\n", path.c_str(), vtErrorStr(rc));
    }
    vtFree(res.data);
    if (rc != VTERR_OK) return 0;
    printf("%s\n", e->name);
    return 1;
}

static int makeDir(const char* dir) {
    struct stat st;
    if (stat(dir, &st) == 0) return S_ISDIR(st.st_mode) ? VTERR_OK : VTERR_FOPEN;
#ifdef _WIN32
    int made = _mkdir(dir);
#else
    int made = mkdir(dir, 0755);
#endif
    return made == 0 ? VTERR_OK : vtGetErrno();
}

static int cmdExtract(const char* archive, const std::vector<const char*>& names, const char* dir) {
    int rc = makeDir(dir);
    if (rc != VTERR_OK) {
        vtError("cannot use '%s' as the target directory: %s\n", dir, vtErrorStr(rc));
        return 1;
    }
    VTPackFile* pack = openArchive(archive);
    if (!pack) return 1;
    int ok = 1;
    if (names.empty()) {
        for (VTPackEntry* e = pack->entries; e; e = e->next) {
            if (vtPackFind(pack->entries, e->name) != e) {
                vtError("skipped entry '%s': an earlier entry has the same name\n",
                        shown(e->name).c_str());
                continue;
            }
            ok &= extractEntry(pack, e, dir);
        }
    }
    for (const char* name : names) {
        VTPackEntry* e = vtPackFind(pack->entries, name);
        if (!e) {
            vtError("no entry named '%s' in '%s'\n", shown(name).c_str(), archive);
            ok = 0;
            continue;
        }
        ok &= extractEntry(pack, e, dir);
    }
    vtPackClose(pack);
    return ok ? 0 : 1;
}

// extract ARCHIVE [NAME...] -C DIR: -C may stand anywhere after the archive, once.
static int runExtract(int argc, char** argv) {
    if (argc < 3) return usageError();
    std::vector<const char*> names;
    const char* dir = nullptr;
    for (int i = 3; i < argc; i++) {
        if (strcmp(argv[i], "-C") == 0) {
            if (dir || i + 1 >= argc) return usageError();
            dir = argv[++i];
        } else {
            names.push_back(argv[i]);
        }
    }
    if (!dir) return usageError();
    return cmdExtract(argv[2], names, dir);
}

int main(int argc, char** argv) {
    vtInitProg("vtpack", "PACK archive tool", "0.2", nullptr, nullptr);
    if (argc < 2) return usageError();
    const char* cmd = argv[1];
    if (strcmp(cmd, "-h") == 0 || strcmp(cmd, "--help") == 0) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (strcmp(cmd, "create") == 0 && argc >= 4) return cmdCreate(argv[2], argc - 3, argv + 3);
    if (strcmp(cmd, "list") == 0 && argc == 3) return cmdList(argv[2]);
    if (strcmp(cmd, "verify") == 0 && argc == 3) return cmdVerify(argv[2]);
    if (strcmp(cmd, "extract") == 0) return runExtract(argc, argv);
    return usageError();
}
