// The timeline: five scenes on fixed windows of demo time, then the flash overlay that the
// music triggers. The demo ends at DEMO_END_SECONDS.
#ifndef VIMBREL_DEMOSCENES_H
#define VIMBREL_DEMOSCENES_H

enum { DEMO_END_SECONDS = 60 };

// Draws the frame of the current demo time on the screen (locked when it must be); sets
// exitRequested from the end on. 0 to go on, nonzero to stop.
int demoDrawFrame(void);

// Forgets every scene's first-frame state, so that a new run starts its scenes afresh.
void demoResetScenes(void);

// The picture zooms' progress: the table row in play (-1 before the first, 10 after the
// last) and the phase (0 idle, 1 pending, 2 zooming, 3 landed).
void demoZoomState(int* index, int* phase);
// The flash's weight in the last frame drawn (0..255), -1 when it drew none.
int demoFlashAlpha(void);

struct QMPTickRecord;
// Whether the flash's trigger holds at a tick: the first instrument on one of channels 0-5.
bool demoFlashTriggerAt(const QMPTickRecord* tick);

#endif
