#include "vantel/vtmsg.h"

const char* vtProgName = "";
const char* vtProgFullName = "";
const char* vtProgVersion = "";
const char* vtProgAuthor = "";
const char* vtProgLicense = "";
int vtVerbosity = 0;

void vtInitProg(const char* name, const char* fullName, const char* version, const char* author,
                const char* license) {
    vtProgName = name;
    vtProgFullName = fullName;
    vtProgVersion = version;
    vtProgAuthor = author ? author : "";
    vtProgLicense = license ? license : "";
}

void vtPrintBanner(FILE* out, const char* name, const char* usage) {
    fprintf(out, "\n%s v%s (%s)\n%s\n%s\nUsage: %s %s\n", vtProgName, vtProgVersion, vtProgFullName,
            vtProgAuthor, vtProgLicense, name, usage);
}

void vtErrorVA(const char* fmt, va_list ap) {
    fprintf(stderr, "%s: ", vtProgName);
    vfprintf(stderr, fmt, ap);
}

void vtError(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vtErrorVA(fmt, ap);
    va_end(ap);
}

void vtMsgVA(int level, const char* fmt, va_list ap) {
    if (vtVerbosity >= level) vtErrorVA(fmt, ap);
}

void vtMsg(int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vtMsgVA(level, fmt, ap);
    va_end(ap);
}

void vtPrintVA(int level, const char* fmt, va_list ap) {
    if (vtVerbosity >= level) vfprintf(stderr, fmt, ap);
}

void vtPrint(int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vtPrintVA(level, fmt, ap);
    va_end(ap);
}
