// SPDX-License-Identifier: LicenseRef-Koralith
// What the benchmarks' command lines share: lists of names and numbers, the sections asked for.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

/// "a,b,,c" as {"a", "b", "c"}.
inline std::vector<std::string> splitList(const std::string &text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        if (!item.empty())
            items.push_back(item);
    return items;
}

/// "1,2,4" as {1, 2, 4}.
inline std::vector<int> splitNumbers(const std::string &text) {
    std::vector<int> numbers;
    for (const std::string &item : splitList(text))
        numbers.push_back(std::atoi(item.c_str()));
    return numbers;
}

/// Whether section is among the sections asked for.
inline bool wanted(const std::vector<std::string> &sections, const char *section) {
    return std::find(sections.begin(), sections.end(), section) != sections.end();
}

} // namespace bench
