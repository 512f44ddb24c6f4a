// Field-by-field comparison of two modules, sample data included, for tests and the fuzz
// target. Names that are null compare equal to empty names (the loader always makes a
// name, an in-memory module may leave it null).
#ifndef VT_TESTS_QVXEQUAL_H
#define VT_TESTS_QVXEQUAL_H

#include <string>

#include "vantel/qvxmod.h"

// Empty when the modules are equal, else a description of the first difference.
std::string qvxModuleDiff(const QVXModule* a, const QVXModule* b);

#endif
