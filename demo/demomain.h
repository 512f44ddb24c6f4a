// The program "vimbrel": its options, the start-up, the main loop that polls input, keeps
// demo time and draws one frame per pass, and the shut-down.
#ifndef VIMBREL_DEMOMAIN_H
#define VIMBREL_DEMOMAIN_H

// The process exit statuses besides 0, as the tools have them.
enum { DEMO_EXIT_FAILED = 1, DEMO_EXIT_USAGE = 2 };

// Runs the whole program; the result is the process exit status: 0 for a normal end or
// Escape (also during loading), 1 when start-up or a frame failed, 2 for an option that
// was not accepted.
int demoMain(int argc, char* argv[]);

// The program's information, its options over the record's defaults, and the banner.
int demoSetup(int argc, char* argv[]);
int demoHandleOption(int id, const char* value, const char* current);
void demoGoodbye(void);

// Called at the start of every main loop pass when set; tests use it to inject events.
extern void (*demoFrameHook)(void);
// Called right after each frame is flipped onto the screen when set; tests use it to log
// what was shown and when.
extern void (*demoFlipHook)(void);

#endif
