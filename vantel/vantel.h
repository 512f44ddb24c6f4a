// The vantel engine and the miniQVX sound library in one header.
#ifndef VANTEL_VANTEL_H
#define VANTEL_VANTEL_H

// Support: messages, error codes, memory helpers, option parser.
#include "vantel/vterr.h"
#include "vantel/vtmsg.h"
#include "vantel/vtmem.h"
#include "vantel/kwopt.h"

// Resources: stream layer.
#include "vantel/vtstream.h"
#include "vantel/vtnameindex.h"
#include "vantel/vtpack.h"
#include "vantel/vtres.h"

// Graphics: blitters, vector math and interpolators, gradient noise.
#include "vantel/vtblit.h"
#include "vantel/vtmath.h"
#include "vantel/vtnoise.h"

// Resources: image decoding.
#include "vantel/vtimage.h"

// Graphics: drawing primitives.
#include "vantel/vtdraw.h"

// Vector kernels: the instruction-set level in use.
#include "vantel/vtsimd.h"

// Sound library: core and module model.
#include "vantel/qvx.h"
#include "vantel/qvxmod.h"
#include "vantel/qloadxm.h"
#include "vantel/qvxmix.h"
#include "vantel/qvxplr.h"

// Writers, for the tools (library vantel_write): XM modules, PACK archives, modules built in
// memory.
#include "vantel/qsavexm.h"
#include "vantel/qvxbuild.h"
#include "vantel/vtpackwrite.h"

#endif
