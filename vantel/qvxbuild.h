// Building XM modules in memory, for programs that write them (the data generator, test and
// fuzz inputs): each part starts in the form qvxLoadXM gives it, so that a module built from
// these and filled in is one that qvxSaveXM accepts.
#ifndef VANTEL_QVXBUILD_H
#define VANTEL_QVXBUILD_H

#include "vantel/qvxmod.h"

// A module as the loader makes it from a file header: XM type with FT2 replay, version
// 0x0104, the names (copied), speed 6 and tempo 125, nChannels channels and the 64-row
// empty pattern; no orders (all -1), patterns, instruments or samples yet. Null when out of
// memory.
QVXModule* qvxNewXMModule(const char* name, const char* tracker, int nChannels);

// An instrument declaring nsamples samples, both envelopes off (as type byte 0 gives them),
// every note mapped to no sample. Null when out of memory.
QVXExtInstrument* qvxNewXMInstrument(const char* name, int nsamples);

// A silent sample of size values with its data: 8-bit (unsigned, 128 the zero line) or
// 16-bit; volume 64, panning 128, no loop. Null when out of memory.
QVXSample* qvxNewXMSample(const char* name, int size, bool wide);

// Appends an instrument that plays one sample on every note: a new sample (as
// qvxNewXMSample) in the module's next sample slot and a new instrument (as
// qvxNewXMInstrument, one sample) in its next instrument slot. Returns the sample, to be
// filled in; null when out of memory or the slots are full, with the module unchanged.
QVXSample* qvxAddXMSampleInstrument(QVXModule* module, const char* instrument, const char* sample,
                                    int size, bool wide);

// Appends a pattern of rows empty rows over the module's channels to its pattern slots and
// returns it; null when out of memory or the slots are full.
QVXPattern* qvxAddXMPattern(QVXModule* module, int rows);

#endif
