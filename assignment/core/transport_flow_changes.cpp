// SPDX-License-Identifier: LicenseRef-Koralith
// Customers joining and leaving the flow, and the journal that undoes a trial.
#include "assignment/core/transport_flow.h"

#include <algorithm>

namespace assignment {

// Changes who is served and lets a trial be undone. Joining or leaving alters the loads directly
// and recounts the units to move, so balance() has to run before the placement is valid again.
// From mark() on, touch() saves a customer before its first change, and rollback() puts the saved
// customers and the node state back.
void TransportFlow::addCustomer(int customer) {
    touch(customer);
    currentMultipliers(m_lambda.data());
    rankOptions(customer, m_lambda.data(), m_X + 1, m_ranking);
    m_active[std::size_t(customer)] = 1;
    place(customer, m_ranking, false);
    for (int j = 0; j < m_X; ++j) {
        const int p = held(customer)[j];
        ++m_node.load[std::size_t(p)];
        ++m_node.loadSum;
        m_node.er += pairER(customer, p);
    }
    ++m_version[std::size_t(customer)];
    pushEntries(customer, false);
    countUnitsToMove();
}

// Taking out a customer with X = 2 from a balanced flow leaves two products one unit short and the
// rest two over, so two units are to move.
void TransportFlow::removeCustomer(int customer) {
    touch(customer);
    for (int j = 0; j < m_X; ++j) {
        const int p = held(customer)[j];
        --m_node.load[std::size_t(p)];
        --m_node.loadSum;
        m_node.er -= pairER(customer, p);
    }
    m_active[std::size_t(customer)] = 0;
    // Makes its heap entries stale; none are pushed in their place.
    ++m_version[std::size_t(customer)];
    countUnitsToMove();
}

// Must run before the change it guards. Trial 0 means nothing was marked; later touches in the
// same trial are skipped, or they would save a state already altered.
void TransportFlow::touch(int customer) {
    if (m_trial == 0 || m_touchedIn[std::size_t(customer)] == m_trial)
        return;
    m_touchedIn[std::size_t(customer)] = m_trial;
    m_savedCustomers.push_back(customer);
    m_savedHeld.insert(m_savedHeld.end(), held(customer), held(customer) + m_X);
    m_savedCandidates.insert(m_savedCandidates.end(), candidates(customer),
                             candidates(customer) + m_K);
    m_savedCounts.push_back(m_candidateCount[std::size_t(customer)]);
    m_savedActive.push_back(m_active[std::size_t(customer)]);
}

void TransportFlow::mark() {
    ++m_trial;
    m_savedCustomers.clear();
    m_savedHeld.clear();
    m_savedCandidates.clear();
    m_savedCounts.clear();
    m_savedActive.clear();
    m_marked = m_node;
}

void TransportFlow::rollback() {
    for (std::size_t i = 0; i < m_savedCustomers.size(); ++i) {
        const int c = m_savedCustomers[i];
        std::copy(m_savedHeld.begin() + std::ptrdiff_t(i) * m_X,
                  m_savedHeld.begin() + std::ptrdiff_t(i + 1) * m_X, held(c));
        std::copy(m_savedCandidates.begin() + std::ptrdiff_t(i) * m_K,
                  m_savedCandidates.begin() + std::ptrdiff_t(i + 1) * m_K,
                  m_candidates.data() + std::size_t(c) * std::size_t(m_K));
        m_candidateCount[std::size_t(c)] = m_savedCounts[i];
        m_active[std::size_t(c)] = m_savedActive[i];
        // Raised, not restored: going back from 4 to 3 would let the trial's entries of version 4
        // pass as current after the next change.
        ++m_version[std::size_t(c)];
        if (m_active[std::size_t(c)])
            pushEntries(c, false);
    }
    m_node = m_marked;
    countUnitsToMove();
    // Opens a new trial from the restored state, so rollback() can be used again without another
    // mark().
    mark();
}

} // namespace assignment
