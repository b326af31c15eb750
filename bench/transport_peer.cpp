// SPDX-License-Identifier: LicenseRef-Koralith
#include "bench/transport_peer.h"

#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <chrono>
#include <cmath>

namespace bench {

// Solves the assignment of products to customers as a minimum-cost flow from a source through
// products and customers to a sink. Source arcs limit each product's quantity, sink arcs limit
// each customer to one unit, and only the product-customer arcs carry a cost. After the simplex
// run, the pair arcs with flow are translated back into a product list per customer. The time
// covers building the graph and solving, but not that translation.
PeerResult solveTransport(const LoadedInstance &loaded) {
    using Graph = lemon::SmartDigraph;
    using Simplex = lemon::NetworkSimplex<Graph, int, long long>;
    constexpr double kCostScale = 1e6;
    const int C = loaded.problem.nCustomers;
    const int P = loaded.problem.nProducts;

    const auto start = std::chrono::steady_clock::now();
    Graph graph;
    const Graph::Node source = graph.addNode();
    const Graph::Node sink = graph.addNode();
    std::vector<Graph::Node> products, customers;
    for (int p = 0; p < P; ++p)
        products.push_back(graph.addNode());
    for (int c = 0; c < C; ++c)
        customers.push_back(graph.addNode());
    // An upper bound, since some pairs are skipped: 3 customers and 2 products reserve 6 + 3 + 2 +
    // 1 = 12 arcs.
    graph.reserveArc(C * P + C + P + 1);
    Graph::ArcMap<int> capacity(graph);
    Graph::ArcMap<long long> cost(graph);
    long long supply = 0;
    for (int p = 0; p < P; ++p) {
        const Graph::Arc arc = graph.addArc(source, products[std::size_t(p)]);
        capacity[arc] = loaded.maxQuantities[std::size_t(p)];
        cost[arc] = 0;
        supply += loaded.maxQuantities[std::size_t(p)];
    }
    // Pairs of ER 0 change nothing and are left out.
    std::vector<Graph::Arc> pairArcs;
    // Parallel to pairArcs: index i names the arc, its customer and its product.
    std::vector<int> pairCustomer, pairProduct;
    for (int c = 0; c < C; ++c)
        for (int p = 0; p < P; ++p) {
            const double er = loaded.er(c, p);
            // Written as a negation so that NaN is skipped along with zero and negative values.
            if (!(er > 0.0))
                continue;
            const Graph::Arc arc
                = graph.addArc(products[std::size_t(p)], customers[std::size_t(c)]);
            capacity[arc] = 1;
            // Negative because the simplex minimises: an ER of 0.25 costs -250000.
            cost[arc] = -std::llround(er * kCostScale);
            pairArcs.push_back(arc);
            pairCustomer.push_back(c);
            pairProduct.push_back(p);
        }
    for (int c = 0; c < C; ++c) {
        const Graph::Arc arc = graph.addArc(customers[std::size_t(c)], sink);
        capacity[arc] = 1;
        cost[arc] = 0;
    }
    // Units nobody takes flow past the customers.
    const Graph::Arc bypass = graph.addArc(source, sink);
    // The whole supply has to leave the source, so with 10 units and 4 customers at least 6 go
    // this way; without this arc that case would be infeasible.
    capacity[bypass] = int(std::min<long long>(supply, 2000000000));
    cost[bypass] = 0;

    Simplex simplex(graph);
    simplex.upperMap(capacity).costMap(cost).stSupply(source, sink, int(supply));
    PeerResult result;
    result.solved = simplex.run() == Simplex::OPTIMAL;
    result.seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Every customer gets a row, which stays empty if nothing was assigned or no optimum was
    // found.
    result.assignment.assign(std::size_t(C), {});
    if (result.solved)
        for (std::size_t i = 0; i < pairArcs.size(); ++i)
            if (simplex.flow(pairArcs[i]) > 0)
                result.assignment[std::size_t(pairCustomer[i])].push_back(pairProduct[i]);
    return result;
}

} // namespace bench
