// Core of the sound library: the error and warning hooks every library operation reports
// through, and the switches that say whether a report ends the operation. A report reads
// QVX[file:line]E(code): message, with W for warnings.
#ifndef VANTEL_QVX_H
#define VANTEL_QVX_H

#include "vantel/vterr.h"
#include "vantel/vtmsg.h"

typedef int (*QVXReportFunc)(int code, const char* file, int line, const char* fmt, ...);

extern QVXReportFunc qvxErrorFunc;
extern QVXReportFunc qvxWarningFunc;
extern int qvxErrorIsFatal;
extern int qvxWarningIsFatal;

int qvxInit(void);
int qvxClose(void);

int qvxDefError(int code, const char* file, int line, const char* fmt, ...) VT_PRINTF(4, 5);
int qvxDefWarning(int code, const char* file, int line, const char* fmt, ...) VT_PRINTF(4, 5);

// Each reporting source file defines
//     static const char qvxSrcName[] = "vantel/<stem>";
// so that its reports name it. On a fatal report the enclosing function returns failValue.
#define QVXERROR(code, failValue, ...)                                                             \
    do {                                                                                           \
        qvxErrorFunc((code), qvxSrcName, __LINE__, __VA_ARGS__);                                   \
        if (qvxErrorIsFatal) return (failValue);                                                   \
    } while (0)

#define QVXWARNING(code, failValue, ...)                                                           \
    do {                                                                                           \
        qvxWarningFunc((code), qvxSrcName, __LINE__, __VA_ARGS__);                                 \
        if (qvxWarningIsFatal) return (failValue);                                                 \
    } while (0)

#endif
