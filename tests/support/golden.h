// Golden tables under tests/golden: one record per line, fields separated by blanks, '#'
// starting a comment line. scripts/golden.sh writes them from a build; the tests only read.
#ifndef VT_TESTS_GOLDEN_H
#define VT_TESTS_GOLDEN_H

#include <map>
#include <string>
#include <vector>

// The records of tests/golden/<name>, keyed by their first field; the other fields in
// order. Empty when the table cannot be read.
std::map<std::string, std::vector<std::string>> readGoldenTable(const std::string& name);

#endif
