// Archives for the demo tests: written from a list of entries, or copied from the
// generated data with some entries left out, replaced or added.
#ifndef VT_TESTS_DEMODATA_H
#define VT_TESTS_DEMODATA_H

#include <map>
#include <string>
#include <utility>
#include <vector>

typedef std::vector<std::pair<std::string, std::string>> ArchiveEntries;

// Writes the entries, in order, as a PACK archive; false when the writer failed.
bool writeArchive(const std::string& path, const ArchiveEntries& entries);

// Every entry of an archive, in directory order; empty when it does not open.
ArchiveEntries readArchive(const std::string& path);

// The entries with `changes` applied: a name mapped to "" is left out, any other value
// replaces (or, for a new name, adds) the entry's bytes.
ArchiveEntries changedEntries(ArchiveEntries entries,
                              const std::map<std::string, std::string>& changes);

#endif
