/*
 * Parses a golden table into records keyed by their first field. A repeated key appends its fields
 * to the same record.
 */
#include "support/golden.h"

#include <sstream>

#include "support/testsupport.h"

std::map<std::string, std::vector<std::string>> readGoldenTable(const std::string& name) {
    std::map<std::string, std::vector<std::string>> table;
    std::istringstream lines(readFile(std::string(VT_SOURCE_DIR) + "/tests/golden/" + name));
    std::string line;
    while (std::getline(lines, line)) {
        // Strips the CR so that tables with CR LF line ends parse the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string key, field;
        fields >> key;
        std::vector<std::string>& rest = table[key];
        while (fields >> field) rest.push_back(field);
    }
    return table;
}
