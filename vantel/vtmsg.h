// Program information and the message functions through which all engine text reaches
// the user. Messages go to standard error; a message is shown when vtVerbosity is at
// least its level, and level 0 is always shown.
#ifndef VANTEL_VTMSG_H
#define VANTEL_VTMSG_H

#include <cstdarg>
#include <cstdio>
#include <string>

#if defined(__MINGW32__)
// mingw-w64 C++ formats with its own C99 printf (%zu, %lld), not msvcrt's: check GNU rules.
#define VT_PRINTF(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#elif defined(__GNUC__)
#define VT_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define VT_PRINTF(fmt, args)
// While the calling thread has a sink, its messages are appended to it instead of being
// written (null: written again). Worker threads keep their messages this way until the
// thread that owns the order writes them with vtMsgWrite.
void vtMsgCapture(std::string* sink);
// Writes text as it is (to the calling thread's sink, if any).
void vtMsgWrite(const std::string& text);

#endif

extern const char* vtProgName;
extern const char* vtProgFullName;
extern const char* vtProgVersion;
extern const char* vtProgAuthor;
extern const char* vtProgLicense;
extern int vtVerbosity;

// Stores the texts without copying them; author and licence may be null (stored as "").
void vtInitProg(const char* name, const char* fullName, const char* version, const char* author,
                const char* license);

// The usage header: program line, author, licence and "Usage: NAME USAGE".
void vtPrintBanner(FILE* out, const char* name, const char* usage);

// "<vtProgName>: " and the message, always shown.
void vtError(const char* fmt, ...) VT_PRINTF(1, 2);
void vtErrorVA(const char* fmt, va_list ap);

// As vtError, shown only when vtVerbosity >= level.
void vtMsg(int level, const char* fmt, ...) VT_PRINTF(2, 3);
void vtMsgVA(int level, const char* fmt, va_list ap);

// The message without a prefix, shown only when vtVerbosity >= level.
void vtPrint(int level, const char* fmt, ...) VT_PRINTF(2, 3);
void vtPrintVA(int level, const char* fmt, va_list ap);

// For atexit: when standard output could not take what was written (a full disk, a closed
// pipe), says "<vtProgName>: write error" with the reason and ends the process with status 1.
void vtCheckStdoutAtExit(void);

// While the calling thread has a sink, its messages are appended to it instead of being
// written (null: written again). Worker threads keep their messages this way until the
// thread that owns the order writes them with vtMsgWrite.
void vtMsgCapture(std::string* sink);
// Writes text as it is (to the calling thread's sink, if any).
void vtMsgWrite(const std::string& text);

#endif
