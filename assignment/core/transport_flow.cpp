// SPDX-License-Identifier: LicenseRef-Koralith
#include "assignment/core/transport_flow.h"

#include "assignment/core/customer_threads.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace assignment {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
/// Candidates beyond a customer's X best.
constexpr int kExtraCandidates = 10;

} // namespace

TransportFlow::TransportFlow(const Problem &problem, int nAds, const FlowSettings &settings)
    : m_revenue(problem.revenue), m_P(problem.nProducts), m_C(problem.nCustomers), m_X(nAds),
      m_rest(problem.nProducts), m_nodes(problem.nProducts + 1),
      m_K(std::min(nAds + kExtraCandidates, problem.nProducts + 1)), m_optional(nAds == 1),
      m_threads(threadsForCustomers(problem.nCustomers, settings.threadCount)), m_ranking(nAds + 1),
      m_lambda(static_cast<std::size_t>(problem.nProducts)) {
    m_quantity.allocate(std::size_t(m_nodes));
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
    for (CheckedArray<long long> *a : {&m_load, &m_through, &m_markedLoad, &m_markedThrough})
        a->assign(std::size_t(m_nodes), 0);
    for (CheckedArray<double> *a : {&m_potential, &m_markedPotential, &m_distance})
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
        Ranking ranking(m_X + 1);
#pragma omp for schedule(static)
        for (int c = 0; c < m_C; ++c) {
            if (!m_active[std::size_t(c)])
                continue;
            rankOptions(c, lambda, m_X + 1, ranking);
            place(c, ranking, false);
        }
    }
    // In customer order, so that the sum is the same on any number of threads.
    m_load.fill(0);
    m_loadSum = 0;
    m_er = 0.0;
    for (int c = 0; c < m_C; ++c) {
        if (!m_active[std::size_t(c)])
            continue;
        for (int j = 0; j < m_X; ++j) {
            const int p = held(c)[j];
            if (p == m_rest)
                continue;
            ++m_load[std::size_t(p)];
            ++m_loadSum;
            m_er += pairER(c, p);
        }
    }
    // A product with a positive multiplier keeps its whole capacity: the arc to the rest may only
    // carry less where its reduced cost, the multiplier negated, is not negative.
    m_throughSum = 0;
    for (int p = 0; p < m_P; ++p) {
        const long long q = m_quantity[std::size_t(p)];
        m_through[std::size_t(p)] = lambda[p] > 0.0 ? q : std::min(m_load[std::size_t(p)], q);
        m_throughSum += m_through[std::size_t(p)];
        m_potential[std::size_t(p)] = -lambda[p];
    }
    m_potential[std::size_t(m_rest)] = 0.0;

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
    // Insertion into the best so far, in decreasing order; a later option must be strictly
    // better to pass an earlier one.
    auto offer = [&](int o, double v) {
        if (n == count && !(v > value[count - 1]))
            return;
        int at = n < count ? n++ : count - 1;
        for (; at > 0 && v > value[at - 1]; --at) {
            value[at] = value[at - 1];
            option[at] = option[at - 1];
        }
        value[at] = v;
        option[at] = o;
    };
    const float *row = m_revenue + std::size_t(customer) * std::size_t(m_P);
    for (int p = 0; p < m_P; ++p)
        if (m_quantity[std::size_t(p)] > 0)
            offer(p, double(row[p]) - kRevenueOffset - lambda[p]);
    if (m_optional)
        offer(m_rest, 0.0);
    ranking.ranked = n;
}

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
        if (kept == m_K)
            kept = kEveryProduct;
        else
            list[kept++] = option[i];
    }
}

double TransportFlow::entryKey(int customer, int from, int to) const {
    if (from == m_rest)
        return -pairER(customer, to);
    if (to == m_rest)
        return pairER(customer, from);
    // The offset cancels; the difference of two floats is exact in double.
    const float *row = m_revenue + std::size_t(customer) * std::size_t(m_P);
    return double(row[from]) - double(row[to]);
}

void TransportFlow::pushEntries(int customer, bool append) {
    const int *h = held(customer);
    const int version = m_version[std::size_t(customer)];
    auto offer = [&](int to) {
        for (int j = 0; j < m_X; ++j)
            if (h[j] == to)
                return;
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

void TransportFlow::move(int customer, int from, int to) {
    touch(customer);
    int *h = held(customer);
    *std::find(h, h + m_X, from) = to;
    if (from != m_rest) {
        --m_load[std::size_t(from)];
        --m_loadSum;
        m_er -= pairER(customer, from);
    }
    if (to != m_rest) {
        ++m_load[std::size_t(to)];
        ++m_loadSum;
        m_er += pairER(customer, to);
    }
}

long long TransportFlow::excess(int node) const {
    if (node == m_rest)
        return m_throughSum - m_loadSum;
    return m_load[std::size_t(node)] - m_through[std::size_t(node)];
}

void TransportFlow::countUnitsToMove() {
    m_unitsToMove = 0;
    for (int v = 0; v < m_nodes; ++v)
        if (usable(v))
            m_unitsToMove += std::max(0LL, excess(v));
}

bool TransportFlow::arcCost(int from, int to, double &cost, bool &viaCustomer) {
    const double *pi = m_potential.data();
    cost = kInfinity;
    viaCustomer = false;
    // The arcs between a product and the rest carry the capacity it keeps.
    if (from == m_rest) {
        if (m_through[std::size_t(to)] > 0)
            cost = std::max(0.0, pi[m_rest] - pi[to]);
    } else if (to == m_rest) {
        if (m_through[std::size_t(from)] < m_quantity[std::size_t(from)])
            cost = std::max(0.0, pi[from] - pi[m_rest]);
    }
    const int *version = m_version.data();
    const FlowArcHeaps::Entry *entry = m_heaps.top(
        from, to, [version](const auto &e) { return version[e.customer] == e.version; });
    if (entry) {
        // Rounding can leave a tight arc a hair below 0.
        const double reduced = std::max(0.0, entry->key + pi[from] - pi[to]);
        if (reduced < cost) {
            cost = reduced;
            viaCustomer = true;
        }
    }
    return cost < kInfinity;
}

int TransportFlow::shortestPath() {
    for (int v = 0; v < m_nodes; ++v) {
        m_distance[std::size_t(v)] = usable(v) && excess(v) > 0 ? 0.0 : kInfinity;
        m_done[std::size_t(v)] = usable(v) ? 0 : 1;
        m_predecessor[std::size_t(v)] = -1;
    }
    for (;;) {
        int u = -1;
        double nearest = kInfinity;
        for (int v = 0; v < m_nodes; ++v)
            if (!m_done[std::size_t(v)] && m_distance[std::size_t(v)] < nearest) {
                nearest = m_distance[std::size_t(v)];
                u = v;
            }
        if (u < 0)
            return -1;
        m_done[std::size_t(u)] = 1;
        if (excess(u) < 0)
            return u;
        for (int v = 0; v < m_nodes; ++v) {
            if (m_done[std::size_t(v)])
                continue;
            double cost = 0.0;
            bool viaCustomer = false;
            if (!arcCost(u, v, cost, viaCustomer))
                continue;
            if (nearest + cost < m_distance[std::size_t(v)]) {
                m_distance[std::size_t(v)] = nearest + cost;
                m_predecessor[std::size_t(v)] = u;
                m_viaCustomer[std::size_t(v)] = viaCustomer ? 1 : 0;
            }
        }
    }
}

void TransportFlow::augment(int target) {
    // Potentials: every node moves by its distance, those beyond the target by the target's; the
    // path's arcs become tight and no reduced cost turns negative. The rest stays at 0.
    const double reach = m_distance[std::size_t(target)];
    for (int v = 0; v < m_nodes; ++v)
        if (usable(v))
            m_potential[std::size_t(v)] += std::min(m_distance[std::size_t(v)], reach);
    const double shift = m_potential[std::size_t(m_rest)];
    for (int v = 0; v < m_nodes; ++v)
        m_potential[std::size_t(v)] -= shift;

    // Read every customer of the path before any of them moves: a move pushes new entries.
    m_moved.clear();
    const int *version = m_version.data();
    for (int v = target; m_predecessor[std::size_t(v)] >= 0; v = m_predecessor[std::size_t(v)]) {
        const int u = m_predecessor[std::size_t(v)];
        if (m_viaCustomer[std::size_t(v)]) {
            const FlowArcHeaps::Entry *entry = m_heaps.top(
                u, v, [version](const auto &e) { return version[e.customer] == e.version; });
            m_moved.insert(m_moved.end(), {entry->customer, u, v});
        } else if (u == m_rest) {
            --m_through[std::size_t(v)];
            --m_throughSum;
        } else {
            ++m_through[std::size_t(u)];
            ++m_throughSum;
        }
    }
    for (std::size_t i = 0; i < m_moved.size(); i += 3)
        move(m_moved[i], m_moved[i + 1], m_moved[i + 2]);
    for (std::size_t i = 0; i < m_moved.size(); i += 3) {
        const int c = m_moved[i];
        // A customer that moved twice on the path pushes its entries once.
        bool first = true;
        for (std::size_t k = 0; k < i; k += 3)
            first = first && m_moved[k] != c;
        if (first) {
            ++m_version[std::size_t(c)];
            pushEntries(c, false);
        }
    }
    --m_unitsToMove;
    ++m_counts.paths;
}

bool TransportFlow::widen() {
    bool widened = false;
    for (int c = 0; c < m_C; ++c) {
        if (!m_active[std::size_t(c)] || m_candidateCount[std::size_t(c)] == kEveryProduct)
            continue;
        const int *h = held(c);
        bool reached = false;
        for (int j = 0; j < m_X; ++j)
            reached = reached || m_distance[std::size_t(h[j])] < kInfinity;
        if (!reached)
            continue;
        touch(c);
        m_candidateCount[std::size_t(c)] = kEveryProduct;
        ++m_version[std::size_t(c)];
        pushEntries(c, false);
        ++m_counts.widened;
        widened = true;
    }
    return widened;
}

void TransportFlow::currentMultipliers(double *lambda) const {
    for (int p = 0; p < m_P; ++p)
        lambda[p] = multiplier(p);
}

void TransportFlow::multipliers(double *lambda) const {
    for (int p = 0; p < m_P; ++p)
        lambda[p] = std::max(0.0, multiplier(p));
}

long long TransportFlow::price() {
    currentMultipliers(m_lambda.data());
    const double *mu = m_lambda.data();
#pragma omp parallel for schedule(static) num_threads(m_threads)
    for (int c = 0; c < m_C; ++c) {
        m_violates[std::size_t(c)] = 0;
        if (!m_active[std::size_t(c)])
            continue;
        const int *h = held(c);
        double weakest = kInfinity;
        bool holdsNothing = false;
        for (int j = 0; j < m_X; ++j) {
            holdsNothing = holdsNothing || h[j] == m_rest;
            weakest = std::min(weakest, h[j] == m_rest ? 0.0 : pairER(c, h[j]) - mu[h[j]]);
        }
        double best = m_optional && !holdsNothing ? 0.0 : -kInfinity;
        for (int p = 0; p < m_P; ++p) {
            if (m_quantity[std::size_t(p)] <= 0 || std::find(h, h + m_X, p) != h + m_X)
                continue;
            best = std::max(best, pairER(c, p) - mu[p]);
        }
        m_violates[std::size_t(c)] = best > weakest + m_tolerance ? 1 : 0;
    }

    long long moved = 0;
    for (int c = 0; c < m_C; ++c) {
        if (!m_violates[std::size_t(c)])
            continue;
        touch(c);
        rankOptions(c, mu, m_X + 1, m_ranking);
        // Its best products replace its current ones; the units then balance again.
        const int *best = m_ranking.option.data();
        int *h = held(c);
        for (int j = 0; j < m_X; ++j) {
            if (std::find(best, best + m_X, h[j]) != best + m_X)
                continue;
            int k = 0;
            while (std::find(h, h + m_X, best[k]) != h + m_X)
                ++k;
            move(c, h[j], best[k]);
        }
        place(c, m_ranking, true);
        ++m_version[std::size_t(c)];
        pushEntries(c, false);
        ++moved;
    }
    ++m_counts.pricingRounds;
    m_counts.repriced += moved;
    countUnitsToMove();
    return moved;
}

double TransportFlow::reducedValue(int customer) const {
    currentMultipliers(m_lambda.data());
    return valueOfBest(customer, m_lambda.data(), m_ranking);
}

double TransportFlow::valueOfBest(int customer, const double *lambda, Ranking &ranking) const {
    rankOptions(customer, lambda, m_X, ranking);
    if (ranking.ranked < m_X)
        return -kInfinity;
    double sum = 0.0;
    for (int j = 0; j < m_X; ++j)
        sum += ranking.value[std::size_t(j)];
    return sum;
}

void TransportFlow::reducedValues(double *values) const {
    currentMultipliers(m_lambda.data());
#pragma omp parallel num_threads(m_threads)
    {
        Ranking ranking(m_X + 1);
#pragma omp for schedule(static)
        for (int c = 0; c < m_C; ++c)
            values[c] = valueOfBest(c, m_lambda.data(), ranking);
    }
}

void TransportFlow::addCustomer(int customer) {
    touch(customer);
    currentMultipliers(m_lambda.data());
    rankOptions(customer, m_lambda.data(), m_X + 1, m_ranking);
    m_active[std::size_t(customer)] = 1;
    place(customer, m_ranking, false);
    for (int j = 0; j < m_X; ++j) {
        const int p = held(customer)[j];
        ++m_load[std::size_t(p)];
        ++m_loadSum;
        m_er += pairER(customer, p);
    }
    ++m_version[std::size_t(customer)];
    pushEntries(customer, false);
    countUnitsToMove();
}

void TransportFlow::removeCustomer(int customer) {
    touch(customer);
    for (int j = 0; j < m_X; ++j) {
        const int p = held(customer)[j];
        --m_load[std::size_t(p)];
        --m_loadSum;
        m_er -= pairER(customer, p);
    }
    m_active[std::size_t(customer)] = 0;
    ++m_version[std::size_t(customer)];
    countUnitsToMove();
}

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
    m_markedLoad = m_load;
    m_markedThrough = m_through;
    m_markedPotential = m_potential;
    m_markedLoadSum = m_loadSum;
    m_markedThroughSum = m_throughSum;
    m_markedER = m_er;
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
        ++m_version[std::size_t(c)];
        if (m_active[std::size_t(c)])
            pushEntries(c, false);
    }
    m_load = m_markedLoad;
    m_through = m_markedThrough;
    m_potential = m_markedPotential;
    m_loadSum = m_markedLoadSum;
    m_throughSum = m_markedThroughSum;
    m_er = m_markedER;
    countUnitsToMove();
    mark();
}

void TransportFlow::writeSolution(Solution &solution) const {
    solution.reset(m_C, m_X);
    for (int c = 0; c < m_C; ++c) {
        if (!m_active[std::size_t(c)])
            continue;
        for (int j = 0; j < m_X; ++j)
            if (held(c)[j] != m_rest)
                solution.append(c, held(c)[j]);
        int *list = solution.products(c);
        std::sort(list, list + solution.count(c), [&](int a, int b) {
            const double ra = pairER(c, a), rb = pairER(c, b);
            return ra > rb || (ra == rb && a < b);
        });
    }
}

} // namespace assignment
