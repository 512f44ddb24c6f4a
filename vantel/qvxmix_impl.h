// Inside of the mixer, shared by the scalar routines (qvxmix.cpp), the vector routines
// (qvxmix_simd.cpp, vector build only, once per level) and the tests that hold one against
// the other.
// Not part of the library's public interface.
#ifndef VANTEL_QVXMIX_IMPL_H
#define VANTEL_QVXMIX_IMPL_H

#include "vantel/qvxmix.h"

// The scalar routines of the routine table: the reference every other path must match.
int qvmMixMonoForward(QVMDevice* device, QVMVoice* voice, int32_t* dest, int frames, int bound);
int qvmMixMonoBackward(QVMDevice* device, QVMVoice* voice, int32_t* dest, int frames, int bound);
int qvmMixStereoForward(QVMDevice* device, QVMVoice* voice, int32_t* dest, int frames, int bound);
int qvmMixStereoBackward(QVMDevice* device, QVMVoice* voice, int32_t* dest, int frames, int bound);
void qvmConvertU8(const int32_t* src, void* dst, int count);
void qvmConvertS8(const int32_t* src, void* dst, int count);
void qvmConvertU16(const int32_t* src, void* dst, int count);
void qvmConvertS16(const int32_t* src, void* dst, int count);

enum { QVM_ROUTINE_ROWS = 8 };
extern const QVMRoutineSet qvmRoutineTable[QVM_ROUTINE_ROWS];

// Effective gain of a voice: (gain * masterGain) / 256, truncated toward zero.
int32_t qvmEffectiveGain(const QVMDevice* device, const QVMVoice* voice);

// One step of the voice's run table: wraps, turns or stops the voice at a loop or sample
// end and tells which way the next run goes and where it ends.
enum { QVM_RUN_STOP = 0, QVM_RUN_FORWARD = 1, QVM_RUN_BACKWARD = 2 };
int qvmVoiceNextRun(QVMVoice* voice, int* bound);

// Mixes frames frames of one playing voice at dest, running it through its loop table.
void qvmMixVoiceScalar(QVMDevice* device, QVMVoice* voice, int32_t* dest, int frames);

// Mixes every playing, not held voice for frames frames at dest: the scalar reference (voice
// by voice through the device's routines) and, in the vector build, the lane-parallel
// version that must give the same sums and leave the voices in the same state.
void qvmMixVoicesScalar(QVMDevice* device, int32_t* dest, int frames);
// The plain build's path (and the vector build's at level none): voices side by side in
// plain code, the same sums and voice states as the reference.
void qvmMixVoicesInterleaved(QVMDevice* device, int32_t* dest, int frames);

// Frames a run mixes from pos toward bound (a run of qvmVoiceNextRun) before the whole part
// of the position reaches it; INT_MAX at most.
int64_t qvmFramesToBound(int64_t pos, int64_t step, int run, int bound);
// For the batch mixers: moves the voice to its next run that mixes at least one frame and
// returns that run's frame count, with the per-frame position change (the step, or its
// negation going backward) at delta; 0 when the voice stops instead.
int64_t qvmVoiceStartRun(QVMVoice* voice, uint64_t* delta);
// The high quality (qvxmixhq.cpp): every playing voice and fading ghost for frames frames
// at dest; the start of a voice's fade to silence as a ghost (before it is stopped or given a
// new sample); a voice's ramp and loop state cleared; the shared tables built.
void qvmMixVoicesHQ(QVMDevice* device, int32_t* dest, int frames);
// The plain loops only: the reference that the vector build's qvmMixVoicesHQ must match.
void qvmMixVoicesHQScalar(QVMDevice* device, int32_t* dest, int frames);
// Frame by frame, each neighbour looked up through the loop: the definition that the runs of
// both must match, slow.
void qvmMixVoicesHQFrames(QVMDevice* device, int32_t* dest, int frames);

// A run of frames of one voice whose neighbours can all be read directly: each frame the
// interpolation of the neighbours from data + whole part of the position on (the first
// neighbour: the frame at the position less those taken before it). Cubic and sinc take their
// weights from rows of 4 or 8: row = (fraction + (1 << (shift - 1))) >> shift, shift 22 for
// cubic and 21 for sinc; linear weighs by the top 14 bits of the fraction. The side gains are
// cl and cr (16.16), stepped by sl and sr after each frame (0 outside a ramp); mono sums take
// the mean of the sides. The vector runs take whole gains of 0..32767 only, at both ends.
struct QVMHQRun {
    int32_t interpolation; // QVM_INTERP_*
    int32_t channels;      // 1 or 2
    const int16_t* data;
    int64_t pos;   // 32.32
    int64_t delta; // added after each frame
    int32_t n;
    const int16_t* rows;
    int32_t shift;
    int32_t cl, cr, sl, sr;
};
typedef void (*QVMHQRunFunc)(const QVMHQRun* run, int32_t* dest);
void qvmHQRunScalar(const QVMHQRun* run, int32_t* dest);
void qvmHQFadeOut(QVMDevice* device, int voice);
void qvmHQVoiceReset(QVMVoice* voice);
void qvmHQTablesInit(void);

#if VT_VEC
void qvmMixVoicesVector(QVMDevice* device, int32_t* dest, int frames);
void qvmConvertU8Vector(const int32_t* src, void* dst, int count);
void qvmConvertS8Vector(const int32_t* src, void* dst, int count);
void qvmConvertU16Vector(const int32_t* src, void* dst, int count);
void qvmConvertS16Vector(const int32_t* src, void* dst, int count);

// One level's vector routines. The functions above call through the set of the level in use
// (the scalar routines at level none).
struct QVMVectorKernels {
    void (*mixVoices)(QVMDevice* device, int32_t* dest, int frames);
    QVMConvertFunc convert[4]; // by output format, QVM_OUT_U8 to QVM_OUT_S16
    QVMHQRunFunc hqRun;
};
// The level in use's hq run (the scalar one at level none).
void qvmHQRunVector(const QVMHQRun* run, int32_t* dest);
// Each in its level's namespace (see vtsimd_int.h).
namespace vtsse2 {
extern const QVMVectorKernels mixKernels;
}
namespace vtavx2 {
extern const QVMVectorKernels mixKernels;
}
#endif

#endif
