// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/served_set_search.h"

#include "plugin/support/checked_vector.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace assignment {

namespace {

/// Trials in a row that keep nothing before a pass gives up on the rest of its joiners.
constexpr int kPatience = 64;
/// Joiners and leavers a pass tries at most; the next pass ranks them again.
constexpr std::size_t kTrials = 4096;

using Ranked = CheckedVector<std::pair<double, int>>;

/// By decreasing first, the lower customer first among equal ones.
bool decreasing(const std::pair<double, int> &a, const std::pair<double, int> &b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
}

/// The first `count` of list in that order, the others dropped.
void keepBest(Ranked &list, std::size_t count) {
    count = std::min(count, list.size());
    std::partial_sort(list.begin(), list.begin() + std::ptrdiff_t(count), list.end(), decreasing);
    list.resize(count);
}

class ServedSetSearch {
public:
    ServedSetSearch(TransportFlow &flow, ServedSetCounts &counts,
                    const std::function<bool()> &mayGoOn)
        : m_flow(flow), m_counts(counts), m_mayGoOn(mayGoOn),
          m_values(static_cast<std::size_t>(flow.customerCount())) {}

    FlowOutcome run(int maxPasses) {
        for (int pass = 0; pass < maxPasses; ++pass) {
            ++m_counts.passes;
            rank();
            long long kept = 0;
            for (const auto &leaver : m_leavers) {
                if (!m_mayGoOn())
                    return FlowOutcome::Stopped;
                if (m_flow.serves(leaver.second) && m_flow.reducedValue(leaver.second) < 0.0)
                    kept += trial(-1, leaver.second);
            }
            int failures = 0;
            for (const auto &joiner : m_joiners) {
                if (!m_mayGoOn())
                    return FlowOutcome::Stopped;
                if (failures >= kPatience)
                    break;
                const bool gained = join(joiner.second);
                kept += gained ? 1 : 0;
                failures = gained ? 0 : failures + 1;
            }
            if (kept == 0)
                break;
        }
        // A stop half-way through the pricing would leave units out of place.
        m_flow.mark();
        const FlowOutcome outcome = m_flow.solve(m_mayGoOn);
        if (outcome != FlowOutcome::Balanced)
            m_flow.rollback();
        return outcome;
    }

private:
    /// Values under the current multipliers: joiners outside with a positive value, best first;
    /// leavers inside with a negative one, worst first; the served by increasing value, as the
    /// partners a joiner replaces when the capacity is all used.
    void rank() {
        const int C = m_flow.customerCount();
        m_flow.reducedValues(m_values.data());
        m_joiners.clear();
        m_leavers.clear();
        m_partners.clear();
        double bestJoiner = 0.0;
        for (int c = 0; c < C; ++c) {
            const double v = m_values[std::size_t(c)];
            if (m_flow.serves(c)) {
                if (v < 0.0)
                    m_leavers.push_back({-v, c});
            } else if (v > 0.0 && std::isfinite(v)) {
                m_joiners.push_back({v, c});
                bestJoiner = std::max(bestJoiner, v);
            }
        }
        // Only a partner worth less than a joiner can make room for it.
        for (int c = 0; c < C; ++c)
            if (m_flow.serves(c) && m_values[std::size_t(c)] < bestJoiner)
                m_partners.push_back({-m_values[std::size_t(c)], c});
        // A pass tries at most kTrials of each; a joiner replaces at most one partner.
        keepBest(m_joiners, kTrials);
        keepBest(m_leavers, kTrials);
        keepBest(m_partners, m_joiners.size());
        m_nextPartner = 0;
    }

    /// Serves joiner alone when the capacity allows, else in place of the next partner whose
    /// value is below its own.
    bool join(int joiner) {
        const double value = m_flow.reducedValue(joiner);
        if (!(value > 0.0) || m_flow.serves(joiner))
            return false;
        if (trial(joiner, -1))
            return true;
        while (m_nextPartner < m_partners.size()) {
            const int partner = m_partners[m_nextPartner].second;
            if (!m_flow.serves(partner)) {
                ++m_nextPartner;
                continue;
            }
            if (!(m_flow.reducedValue(partner) < value))
                return false;
            if (!trial(joiner, partner))
                return false;
            ++m_nextPartner;
            return true;
        }
        return false;
    }

    /// Joins and removes the given customers (-1: none), balances, and keeps the result when the
    /// ER rose.
    bool trial(int joiner, int leaver) {
        ++m_counts.tried;
        const double before = m_flow.expectedRevenue();
        m_flow.mark();
        if (joiner >= 0)
            m_flow.addCustomer(joiner);
        if (leaver >= 0)
            m_flow.removeCustomer(leaver);
        const FlowOutcome outcome = m_flow.balance(m_mayGoOn, false);
        if (outcome == FlowOutcome::Balanced
            && m_flow.expectedRevenue() > before + m_flow.tolerance()) {
            m_counts.joined += joiner >= 0 ? 1 : 0;
            m_counts.left += leaver >= 0 ? 1 : 0;
            return true;
        }
        m_flow.rollback();
        return false;
    }

    TransportFlow &m_flow;
    ServedSetCounts &m_counts;
    const std::function<bool()> &m_mayGoOn;
    CheckedVector<double> m_values;
    Ranked m_joiners;
    Ranked m_leavers;
    Ranked m_partners;
    std::size_t m_nextPartner = 0;
};

} // namespace

FlowOutcome improveServedSet(TransportFlow &flow, int maxPasses, ServedSetCounts &counts,
                             const std::function<bool()> &mayGoOn) {
    return ServedSetSearch(flow, counts, mayGoOn).run(maxPasses);
}

} // namespace assignment
