// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/transport_flow.h"

#include "assignment/core/best_options.h"
#include "assignment/core/customer_threads.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace assignment {

namespace {

/// Candidates beyond a customer's X best.
constexpr int kExtraCandidates = 10;

} // namespace

// Sets up the flow and its starting placement, and keeps the books that the path search and the
// pricing rely on. A start call comes first: it gives the customers taking part their best options
// under the given multipliers, derives loads, kept capacity and potentials from them, fills the
// arc heaps and counts the units to move, which balance() then works down to zero. Later exchanges
// go through move(), whose callers raise the customer's version and push its entries again, since
// the version tells current heap entries from stale ones.
TransportFlow::TransportFlow(const Problem &problem, int nAds, const FlowSettings &settings)
    : m_revenue(problem.revenue), m_P(problem.nProducts), m_C(problem.nCustomers), m_X(nAds),
      m_rest(problem.nProducts), m_nodes(problem.nProducts + 1),
      m_K(std::min(nAds + kExtraCandidates, problem.nProducts + 1)), m_optional(nAds == 1),
      m_threads(threadsForCustomers(problem.nCustomers, settings.threadCount)), m_ranking(nAds + 1),
      m_lambda(static_cast<std::size_t>(problem.nProducts)) {
    m_quantity.allocate(std::size_t(m_nodes));
    // A capacity of 0 or less takes the product out altogether: it is not ranked, offered to the
    // heaps or searched.
    for (int p = 0; p < m_P; ++p)
        m_quantity[std::size_t(p)] = std::max(0, problem.maxQuantities[p]);
    m_quantity[std::size_t(m_rest)] = INT_MAX;
    m_active.assign(std::size_t(m_C), 0);
    m_held.allocate(std::size_t(m_C) * std::size_t(m_X));
    m_candidates.allocate(std::size_t(m_C) * std::size_t(m_K));
    m_candidateCount.assign(std::size_t(m_C), 0);
    m_version.assign(std::size_t(m_C), 0);
    m_touchedIn.assign(std::size_t(m_C), 0);
    m_violates.assign(std::size_t(m_C), 0);
    for (CheckedArray<long long> *a : {&m_node.load, &m_node.through})
        a->assign(std::size_t(m_nodes), 0);
    for (CheckedArray<double> *a : {&m_node.potential, &m_distance})
        a->assign(std::size_t(m_nodes), 0.0);
    m_done.assign(std::size_t(m_nodes), 0);
    m_predecessor.assign(std::size_t(m_nodes), -1);
    m_viaCustomer.assign(std::size_t(m_nodes), 0);

    // Pricing differences below a few units of the revenues' last place are rounding.
    double largest = 0.0;
    const std::size_t pairs = std::size_t(m_C) * std::size_t(m_P);
#pragma omp parallel for schedule(static) reduction(max : largest) num_threads(m_threads)
    for (std::size_t i = 0; i < pairs; ++i)
        largest = std::max(largest, double(std::fabs(m_revenue[i])));
    // Revenues up to 500 give a tolerance of 5e-9; the floor of 1 keeps it from falling below
    // 1e-11 when all revenues are tiny.
    m_tolerance = 1e-11 * std::max(1.0, largest);
}

void TransportFlow::startEveryCustomer(const double *lambda) {
    m_active.fill(1);
    start(lambda);
}

void TransportFlow::startServed(const double *lambda, const unsigned char *served) {
    for (int c = 0; c < m_C; ++c)
        m_active[std::size_t(c)] = served[c] != 0 ? 1 : 0;
    start(lambda);
}

void TransportFlow::start(const double *lambda) {
#pragma omp parallel num_threads(m_threads)
    {
        // One ranking per thread, because m_ranking is shared scratch. place() writes only c's own
        // slots, so the customers do not disturb one another.
        Ranking ranking(m_X + 1);
#pragma omp for schedule(static)
        for (int c = 0; c < m_C; ++c) {
            if (!m_active[std::size_t(c)])
                continue;
            // One option more than c will hold, so that it has somewhere to go: with X = 2 it
            // holds the first two and has all three as candidates.
            rankOptions(c, lambda, m_X + 1, ranking);
            place(c, ranking, false);
        }
    }
    // In customer order, so that the sum is the same on any number of threads.
    m_node.load.fill(0);
    m_node.loadSum = 0;
    m_node.er = 0.0;
    for (int c = 0; c < m_C; ++c) {
        if (!m_active[std::size_t(c)])
            continue;
        for (int j = 0; j < m_X; ++j) {
            const int p = held(c)[j];
            if (p == m_rest)
                continue;
            ++m_node.load[std::size_t(p)];
            ++m_node.loadSum;
            m_node.er += pairER(c, p);
        }
    }
    // A product with a positive multiplier keeps its whole capacity: the arc to the rest may only
    // carry less where its reduced cost, the multiplier negated, is not negative.
    m_node.throughSum = 0;
    for (int p = 0; p < m_P; ++p) {
        // With q = 5 and 3 units held, a positive multiplier keeps 5, an excess of -2, so the
        // product asks for two units; a zero multiplier keeps 3 and leaves no excess. With 8 held
        // both keep 5 and the excess is 3.
        const long long q = m_quantity[std::size_t(p)];
        m_node.through[std::size_t(p)]
            = lambda[p] > 0.0 ? q : std::min(m_node.load[std::size_t(p)], q);
        m_node.throughSum += m_node.through[std::size_t(p)];
        // With the rest at 0, multiplier(p) gives lambda[p] back from this.
        m_node.potential[std::size_t(p)] = -lambda[p];
    }
    m_node.potential[std::size_t(m_rest)] = 0.0;

    m_heaps.reset(m_nodes);
    for (int c = 0; c < m_C; ++c)
        if (m_active[std::size_t(c)])
            pushEntries(c, true);
    m_heaps.heapify(m_threads);
    m_counts.arcEntries = m_heaps.entryCount();
    countUnitsToMove();
}

void TransportFlow::rankOptions(int customer, const double *lambda, int count,
                                Ranking &ranking) const {
    double *value = ranking.value.data();
    int *option = ranking.option.data();
    int n = 0;
    const float *row = m_revenue + std::size_t(customer) * std::size_t(m_P);
    for (int p = 0; p < m_P; ++p)
        if (m_quantity[std::size_t(p)] > 0)
            offerToBest(value, option, n, count, double(row[p]) - kRevenueOffset - lambda[p], p);
    // Holding nothing is worth exactly 0, so a product whose reduced revenue is negative ranks
    // behind it.
    if (m_optional)
        offerToBest(value, option, n, count, 0.0, m_rest);
    ranking.ranked = n;
}

// Expects at least X ranked options, since the first X are copied without a look at ranked. Loads,
// versions and heaps are left to the callers.
void TransportFlow::place(int customer, const Ranking &ranking, bool keepCandidates) {
    const int *option = ranking.option.data();
    std::copy(option, option + m_X, held(customer));
    const int count = std::min(ranking.ranked, m_X + 1);
    std::uint8_t &kept = m_candidateCount[std::size_t(customer)];
    int *list = m_candidates.data() + std::size_t(customer) * std::size_t(m_K);
    if (!keepCandidates) {
        std::copy(option, option + count, list);
        kept = std::uint8_t(count);
        return;
    }
    // Candidates only ever join, so that the arcs of the flow only grow and its optimum only
    // improves from one pricing pass to the next; past K the customer takes every product.
    for (int i = 0; i < count && kept != kEveryProduct; ++i) {
        if (std::find(list, list + kept, option[i]) != list + kept)
            continue;
        // With X = 2 and 50 products K is 12, so a thirteenth distinct candidate switches the
        // customer to every product. pushEntries() then ignores the list, and the loop condition
        // keeps 255 from being taken for its length.
        if (kept == m_K)
            kept = kEveryProduct;
        else
            list[kept++] = option[i];
    }
}

// The ER lost by the exchange: giving up 5 for 3 costs 2. Potentials are left out and added by
// arcCost(), so entries stay valid when the potentials change.
double TransportFlow::entryKey(int customer, int from, int to) const {
    if (from == m_rest)
        return -pairER(customer, to);
    if (to == m_rest)
        return pairER(customer, from);
    // The offset cancels; the difference of two floats is exact in double.
    const float *row = m_revenue + std::size_t(customer) * std::size_t(m_P);
    return double(row[from]) - double(row[to]);
}

// Older entries of the customer stay in the heaps, so when it already has some, its version must
// be raised before this call; otherwise they would still pass for current.
void TransportFlow::pushEntries(int customer, bool append) {
    const int *h = held(customer);
    const int version = m_version[std::size_t(customer)];
    // A product already held is no destination, as a customer's X products must differ.
    auto offer = [&](int to) {
        for (int j = 0; j < m_X; ++j)
            if (h[j] == to)
                return;
        // Any held unit may be the one given up: with X = 2 and one candidate not held, this makes
        // two entries.
        for (int j = 0; j < m_X; ++j) {
            const FlowArcHeaps::Entry entry{entryKey(customer, h[j], to), customer, version};
            if (append)
                m_heaps.append(h[j], to, entry);
            else
                m_heaps.push(h[j], to, entry);
        }
    };
    const std::uint8_t count = m_candidateCount[std::size_t(customer)];
    if (count == kEveryProduct) {
        for (int p = 0; p < m_P; ++p)
            if (m_quantity[std::size_t(p)] > 0)
                offer(p);
        if (m_optional)
            offer(m_rest);
        return;
    }
    const int *list = candidates(customer);
    for (int i = 0; i < count; ++i)
        offer(list[i]);
}

// Needs the customer to hold from and not to. The rest has no load of its own: its excess follows
// from loadSum, so moving a unit from the rest to a product lowers the one and raises the other by
// 1. m_unitsToMove is not updated here.
void TransportFlow::move(int customer, int from, int to) {
    touch(customer);
    int *h = held(customer);
    *std::find(h, h + m_X, from) = to;
    if (from != m_rest) {
        --m_node.load[std::size_t(from)];
        --m_node.loadSum;
        m_node.er -= pairER(customer, from);
    }
    if (to != m_rest) {
        ++m_node.load[std::size_t(to)];
        ++m_node.loadSum;
        m_node.er += pairER(customer, to);
    }
}

// The excesses of all nodes add up to 0, because the rest's is the products' sum negated. A unit
// too many somewhere is therefore matched by a lack elsewhere.
long long TransportFlow::excess(int node) const {
    if (node == m_rest)
        return m_node.throughSum - m_node.loadSum;
    return m_node.load[std::size_t(node)] - m_node.through[std::size_t(node)];
}

// Each augmenting path settles one unit, so this is also the number of paths still to find.
void TransportFlow::countUnitsToMove() {
    m_unitsToMove = 0;
    for (int v = 0; v < m_nodes; ++v)
        if (usable(v))
            m_unitsToMove += std::max(0LL, excess(v));
}

// Not clamped at 0, unlike multipliers(): pricing has to compare pairs at the very potentials the
// paths ended with.
void TransportFlow::currentMultipliers(double *lambda) const {
    for (int p = 0; p < m_P; ++p)
        lambda[p] = multiplier(p);
}

void TransportFlow::multipliers(double *lambda) const {
    for (int p = 0; p < m_P; ++p)
        lambda[p] = std::max(0.0, multiplier(p));
}

void TransportFlow::writeSolution(Solution &solution) const {
    solution.reset(m_C, m_X);
    // Customer by customer on every thread: a list of at most X products fills only its own
    // slots.
#pragma omp parallel for schedule(static) num_threads(m_threads)
    for (int c = 0; c < m_C; ++c) {
        // A customer that left still has its old products in m_held, so the flag decides, not the
        // slots.
        if (!m_active[std::size_t(c)])
            continue;
        for (int j = 0; j < m_X; ++j)
            if (held(c)[j] != m_rest)
                solution.append(c, held(c)[j]);
        // Moves overwrite slots in place, which leaves the held products in no useful order; equal
        // revenues fall back to the lower index to keep the result fixed.
        int *list = solution.products(c);
        std::sort(list, list + solution.count(c), [&](int a, int b) {
            const double ra = pairER(c, a), rb = pairER(c, b);
            return ra > rb || (ra == rb && a < b);
        });
    }
}

} // namespace assignment
