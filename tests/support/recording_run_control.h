// SPDX-License-Identifier: LicenseRef-Koralith
// A run control for core tests: records the log and can stop the run after a number of polls.
#pragma once

#include "plugin/support/run_control.h"

#include <string>
#include <utility>
#include <vector>

namespace test_support {

class RecordingRunControl : public RunControl {
public:
    /// runningPolls: how many running() calls answer true before the run counts as stopped;
    /// negative for never.
    explicit RecordingRunControl(long long runningPolls = -1) : m_runningPolls(runningPolls) {}

    bool running() const override {
        if (m_runningPolls < 0)
            return true;
        if (m_runningPolls == 0)
            return false;
        --m_runningPolls;
        return true;
    }
    void log(LogLevel level, const std::string &text) override { lines.emplace_back(level, text); }

    /// The texts logged at level, in order.
    std::vector<std::string> textsAt(int level) const {
        std::vector<std::string> texts;
        for (const auto &line : lines)
            if (line.first == level)
                texts.push_back(line.second);
        return texts;
    }

    /// The texts that start with prefix, in order.
    std::vector<std::string> linesStartingWith(const std::string &prefix) const {
        std::vector<std::string> found;
        for (const auto &line : lines)
            if (line.second.compare(0, prefix.size(), prefix) == 0)
                found.push_back(line.second);
        return found;
    }

    std::vector<std::pair<int, std::string>> lines;

private:
    mutable long long m_runningPolls;
};

} // namespace test_support
