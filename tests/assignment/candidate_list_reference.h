// SPDX-License-Identifier: LicenseRef-Koralith
// One product's candidate list kept in a plain multimap: the oracle for the fast list, and the
// baseline its benchmark is measured against.
#pragma once

#include <cmath>
#include <iterator>
#include <map>
#include <vector>

namespace assignment {
namespace reference {

/// The lists' float order: NaN above everything and equal to every other NaN; -0 equals +0.
struct KeyLess {
    bool operator()(float a, float b) const { return a < b || (std::isnan(b) && !std::isnan(a)); }
};

/// Same interface and observable behaviour as CandidateList, every entry a multimap node.
/// With remembersResume false every scan walks from the first entry, which makes it the plain
/// oracle; with true it starts where the previous scan met its first candidate, as the fast list
/// does, so that a benchmark compares like with like.
class MultimapCandidateList {
public:
    MultimapCandidateList(int nCustomers, int product, const unsigned char *assignedFlags,
                          int flagStride, bool remembersResume = false)
        : m_nCustomers(nCustomers), m_product(product), m_flags(assignedFlags),
          m_flagStride(flagStride), m_remembersResume(remembersResume),
          m_present(std::size_t(nCustomers), false) {}

    /// Inserts customers 0..C-1 in that order, as the solver's rebuild does.
    void rebuild(const float *keys) {
        clear();
        for (int c = 0; c < m_nCustomers; ++c)
            insertEntry(keys[c], c);
    }

    /// No entries and no scan state.
    void clear() {
        m_entries.clear();
        m_present.assign(m_present.size(), false);
        m_hasResume = false;
        m_scanning = false;
    }

    void beginScan() {
        m_current = m_remembersResume && m_hasResume ? m_resume : m_entries.begin();
        m_scanning = true;
        m_saveResume = m_remembersResume;
    }

    int nextCandidate(float &key) {
        if (!m_scanning)
            return -1;
        while (m_current != m_entries.end() && holds(m_current->second))
            ++m_current;
        if (m_saveResume) {
            m_resume = m_current;
            m_hasResume = true;
            m_saveResume = false;
        }
        if (m_current == m_entries.end()) {
            m_scanning = false;
            return -1;
        }
        key = m_current->first;
        const int customer = m_current->second;
        ++m_current;
        return customer;
    }

    bool removeEntry(float key, int customer) {
        if (customer < 0 || customer >= m_nCustomers || !m_present[std::size_t(customer)])
            return false;
        const auto range = m_entries.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second != customer)
                continue;
            if (m_hasResume && it == m_resume)
                m_resume = std::next(it);
            m_entries.erase(it);
            m_present[std::size_t(customer)] = false;
            m_scanning = false;
            return true;
        }
        return false;
    }

    bool insertEntry(float key, int customer) {
        if (customer < 0 || customer >= m_nCustomers || m_present[std::size_t(customer)])
            return false;
        // Just before the first entry that is not smaller: before every equal key.
        const auto it = m_entries.emplace_hint(m_entries.lower_bound(key), key, customer);
        m_present[std::size_t(customer)] = true;
        m_scanning = false;
        if (m_hasResume && (m_resume == m_entries.end() || !KeyLess()(m_resume->first, key)))
            m_resume = it;
        return true;
    }

    int size() const { return int(m_entries.size()); }

private:
    using Entries = std::multimap<float, int, KeyLess>;

    bool holds(int customer) const {
        return m_flags[std::size_t(customer) * std::size_t(m_flagStride) + std::size_t(m_product)]
               != 0;
    }

    int m_nCustomers;
    int m_product;
    const unsigned char *m_flags;
    int m_flagStride;
    bool m_remembersResume;
    std::vector<bool> m_present;
    Entries m_entries;
    Entries::iterator m_current;
    Entries::iterator m_resume;
    bool m_hasResume = false;
    bool m_saveResume = false;
    bool m_scanning = false;
};

} // namespace reference
} // namespace assignment
