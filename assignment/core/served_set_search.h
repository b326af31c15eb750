// SPDX-License-Identifier: LicenseRef-Koralith
// Which customers are served, improved one customer at a time on top of the exact flow.
#pragma once

#include "assignment/core/transport_flow.h"

#include <functional>

namespace assignment {

struct ServedSetCounts {
    long long tried = 0;
    long long joined = 0;
    long long left = 0;
    int passes = 0;
};

/// X >= 2. With the flow balanced and priced (its placement optimal for its served set), tries
/// the customers whose reduced value under the flow's multipliers says that serving them, or
/// no longer serving them, would gain: those outside with a positive value, best first, and those
/// inside with a negative one, worst first, the larger expected gain next. Each trial joins or
/// removes the customer and balances the flow again; it is kept when the ER rose, else rolled
/// back. Passes repeat with fresh values until one keeps nothing or maxPasses are made; then the
/// flow is priced and balanced again, so that it ends optimal for the served set it has. Returns
/// the flow's outcome: Stopped when mayGoOn() said no (the flow then holds a feasible placement).
FlowOutcome improveServedSet(TransportFlow &flow, int maxPasses, ServedSetCounts &counts,
                             const std::function<bool()> &mayGoOn);

} // namespace assignment
