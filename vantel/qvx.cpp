#include "vantel/qvx.h"

#include <cstdarg>
#include <cstdio>

// The defaults are in place from the start, so a report made before qvxInit still prints.
QVXReportFunc qvxErrorFunc = qvxDefError;
QVXReportFunc qvxWarningFunc = qvxDefWarning;
int qvxErrorIsFatal = 1;
int qvxWarningIsFatal = 0;

int qvxInit(void) {
    qvxErrorFunc = qvxDefError;
    qvxWarningFunc = qvxDefWarning;
    qvxErrorIsFatal = 1;
    qvxWarningIsFatal = 0;
    return 0;
}

int qvxClose(void) {
    return 0;
}

// Written piece by piece, as the layout is defined: no newline or prefix of our own.
static int report(char kind, int code, const char* file, int line, const char* fmt, va_list ap) {
    fputs("QVX", stderr);
    if (file) fprintf(stderr, "[%s:%i]", file, line);
    fputc(kind, stderr);
    if (code > 0) fprintf(stderr, "(%i)", code);
    fputs(": ", stderr);
    return vfprintf(stderr, fmt, ap);
}

int qvxDefError(int code, const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = report('E', code, file, line, fmt, ap);
    va_end(ap);
    return n;
}

int qvxDefWarning(int code, const char* file, int line, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = report('W', code, file, line, fmt, ap);
    va_end(ap);
    return n;
}
