// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/candidate_graph.h"

#include "assignment/core/flow_start.h"
#include "assignment/core/transport_flow.h"
#include "bench/child_process.h"
#include "plugin/support/run_control.h"

#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Lets the bound computation run without a host: it never reports a stop and drops all messages.
class SilentRun : public RunControl {
public:
    bool running() const override { return true; }
    void log(LogLevel, const std::string &) override {}
};

// Copies the solver's per-customer product ranges into the list form that checkAssignment takes,
// so both solvers are scored by the same code.
Assignment assignmentOf(const assignment::Solution &solution) {
    Assignment result(std::size_t(solution.customerCount()));
    for (int c = 0; c < solution.customerCount(); ++c)
        result[std::size_t(c)].assign(solution.products(c),
                                      solution.products(c) + solution.count(c));
    return result;
}

/// Customer c's candidate products as the flow ranks them: its count best options by reduced
/// revenue under lambda, the lower index first among equal ones, "nothing" (-1, reduced revenue
/// 0) one of them when optional; only products with capacity.
void rankCandidates(const LoadedInstance &loaded, const double *lambda, int c, int count,
                    bool optional, std::vector<std::pair<double, int>> &options) {
    // The caller reuses one vector for all customers, so the previous customer's options must go
    // first.
    options.clear();
    for (int p = 0; p < loaded.problem.nProducts; ++p)
        if (loaded.maxQuantities[std::size_t(p)] > 0)
            options.push_back({loaded.er(c, p) - lambda[p], p});
    if (optional)
        options.push_back({0.0, -1});
    // There may be fewer options than count; partial_sort must not be given a middle beyond the
    // end.
    const std::size_t kept = std::min(options.size(), std::size_t(count));
    std::partial_sort(options.begin(), options.begin() + std::ptrdiff_t(kept), options.end(),
                      [](const std::pair<double, int> &a, const std::pair<double, int> &b) {
                          // Ties are broken by index, which makes the order total and the kept set
                          // reproducible. As unsigned, -1 becomes the largest value.
                          if (a.first != b.first)
                              return a.first > b.first;
                          // "nothing" ranks after the products, as the flow offers it last
                          return unsigned(a.second) < unsigned(b.second);
                      });
    options.resize(kept);
}

/// The network simplex over the candidate arcs: products send their quantities, each taking
/// customer takes one unit per arc it uses, X in all (or none, where nothing is one of its
/// candidates), the rest bypasses.
void solveCandidatesByNetworkSimplex(const LoadedInstance &loaded, int nAds, const double *lambda,
                                     const std::vector<unsigned char> &takes,
                                     CandidateComparison &result) {
    using Graph = lemon::SmartDigraph;
    using Simplex = lemon::NetworkSimplex<Graph, int, long long>;
    // The simplex is instantiated with integer costs, so revenues are rounded to millionths:
    // 0.1234567 becomes a cost of -123457. The negative sign turns minimum cost into maximum
    // revenue.
    constexpr double kCostScale = 1e6;
    const int C = loaded.problem.nCustomers;
    const int P = loaded.problem.nProducts;
    const auto start = Clock::now();
    Graph graph;
    const Graph::Node source = graph.addNode();
    const Graph::Node sink = graph.addNode();
    std::vector<Graph::Node> products;
    for (int p = 0; p < P; ++p)
        products.push_back(graph.addNode());
    // LEMON's arc maps grow with their graph, so they can be created before any arc is added.
    Graph::ArcMap<int> lower(graph), upper(graph);
    Graph::ArcMap<long long> cost(graph);
    auto addArc = [&](Graph::Node from, Graph::Node to, int low, int high, long long price) {
        const Graph::Arc arc = graph.addArc(from, to);
        lower[arc] = low;
        upper[arc] = high;
        cost[arc] = price;
        return arc;
    };
    long long supply = 0;
    for (int p = 0; p < P; ++p) {
        addArc(source, products[std::size_t(p)], 0, loaded.maxQuantities[std::size_t(p)], 0);
        supply += loaded.maxQuantities[std::size_t(p)];
    }
    // Three parallel vectors: entry i holds an arc, its customer and its product, which is how the
    // flow is read back as an assignment.
    std::vector<Graph::Arc> pairArcs;
    std::vector<int> pairCustomer, pairProduct;
    std::vector<std::pair<double, int>> options;
    for (int c = 0; c < C; ++c) {
        if (!takes[std::size_t(c)])
            continue;
        // One candidate more than a customer can take. "Nothing" competes only when nAds is 1.
        rankCandidates(loaded, lambda, c, nAds + 1, nAds == 1, options);
        const Graph::Node customer = graph.addNode();
        // Sets the lower bound of the customer's arc to the sink. With nAds = 3 the bounds are 3
        // and 3, forcing a full list; with nAds = 1 and "nothing" among the two candidates they
        // are 0 and 1.
        bool mayGoWithout = false;
        for (const auto &[value, p] : options) {
            mayGoWithout = mayGoWithout || p < 0;
            if (p < 0)
                continue;
            pairArcs.push_back(addArc(products[std::size_t(p)], customer, 0, 1,
                                      -std::llround(loaded.er(c, p) * kCostScale)));
            pairCustomer.push_back(c);
            pairProduct.push_back(p);
        }
        // Nothing is an arc of its own: a customer without it among its candidates takes X.
        addArc(customer, sink, mayGoWithout ? 0 : nAds, nAds, 0);
    }
    // Carries unused units to the sink at no cost. Without it the whole supply would have to pass
    // through customers.
    addArc(source, sink, 0, int(std::min<long long>(supply, 2000000000)), 0);
    result.arcs = (long long)pairArcs.size();
    Simplex simplex(graph);
    simplex.lowerMap(lower).upperMap(upper).costMap(cost).stSupply(source, sink, int(supply));
    // Anything but OPTIMAL, such as lower bounds the quantities cannot meet, leaves peerER at 0.
    result.peerSolved = simplex.run() == Simplex::OPTIMAL;
    // Read before the flow is turned into lists, so extraction and checking are not timed.
    result.peerSeconds = secondsSince(start);
    if (!result.peerSolved)
        return;
    // Customers that take nothing keep an empty list, which checkAssignment accepts.
    Assignment assignment(static_cast<std::size_t>(C));
    for (std::size_t i = 0; i < pairArcs.size(); ++i)
        if (simplex.flow(pairArcs[i]) > 0)
            assignment[std::size_t(pairCustomer[i])].push_back(pairProduct[i]);
    // Scored from the loaded revenues rather than the simplex's total cost, so the rounding of
    // costs does not enter the figure.
    result.peerER = checkAssignment(loaded, nAds, assignment).expectedRevenue;
}

// Computes the bound once and hands the same multipliers and takes to both solvers, so they start
// from the same candidates. The bound is finished before either clock starts.
CandidateComparison compare(const GeneratedInstance &instance) {
    const LoadedInstance loaded(instance);
    const int X = instance.shape.nAds;
    const int C = loaded.problem.nCustomers;
    SilentRun run;
    const assignment::LagrangianBound bound
        = assignment::flowStartBound(loaded.problem, X, run, {});
    // With X = 1 everyone takes part and may choose nothing; with more ads, only customers with a
    // nonzero count in the bound's fill do.
    std::vector<unsigned char> takes(std::size_t(C), 1);
    if (X > 1)
        for (int c = 0; c < C; ++c)
            takes[std::size_t(c)] = bound.bestFill.count(c) > 0 ? 1 : 0;

    CandidateComparison result;
    const auto always = [] { return true; };
    // Started before the flow is constructed, because building its graph belongs to the measured
    // time.
    const auto start = Clock::now();
    assignment::TransportFlow flow(loaded.problem, X, {});
    if (X == 1)
        flow.startEveryCustomer(bound.multipliers.data());
    else
        flow.startServed(bound.multipliers.data(), takes.data());
    // Balancing comes first and is timed alone; solve then continues on the same flow object.
    const bool balanced = flow.balance(always, false) == assignment::FlowOutcome::Balanced;
    result.flowSeconds = secondsSince(start);
    assignment::Solution solution;
    // If balancing fails, flowER keeps its 0, yet solve is still tried below.
    if (balanced) {
        flow.writeSolution(solution);
        result.flowER = checkAssignment(loaded, X, assignmentOf(solution)).expectedRevenue;
    }
    if (flow.solve(always) == assignment::FlowOutcome::Balanced) {
        // Measured from the same start, so it includes flowSeconds.
        result.pricedSeconds = secondsSince(start);
        flow.writeSolution(solution);
        result.pricedER = checkAssignment(loaded, X, assignmentOf(solution)).expectedRevenue;
    }
    solveCandidatesByNetworkSimplex(loaded, X, bound.multipliers.data(), takes, result);
    // Set last, so a result with ran true has passed through both solvers, though either may have
    // failed.
    result.ran = true;
    return result;
}

} // namespace

// The result starts from its defaults with ran false, which callers should test before using the
// figures. The peak value is needed for the call and then dropped.
CandidateComparison compareOnCandidateGraph(const GeneratedInstance &instance) {
    CandidateComparison result;
    long peak = 0;
    runInChild([&] { return compare(instance); }, result, peak);
    return result;
}

} // namespace bench
