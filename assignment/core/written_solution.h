// SPDX-License-Identifier: LicenseRef-Koralith
// Which solution a run writes: the best feasible one it has met, the empty assignment included.
#pragma once

#include "assignment/core/solver_state.h"

namespace assignment {

/// Whether some pair's revenue is below 0: a product of negative margin.
bool hasNegativeRevenue(const Problem &problem);

/// Whether giving nothing at all earns more than solution: the stored revenues of its pairs sum
/// to less than their offsets. Exact where no revenue is below 0 (a margin of 0 included, whose
/// ER reads a hair below 0 once the offset is taken off in double), so that without a negative
/// margin it is never true.
bool earnsLessThanNothing(const Problem &problem, const Solution &solution);

/// Empties every customer of solution when earnsLessThanNothing; true when it did.
bool emptyWhenNothingEarnsMore(const Problem &problem, Solution &solution);

/// With best.keepSeen, keeps solution, of the given evaluation, as best.seen when it is feasible
/// and its ER is above best.seenER.
void offerSeen(BestSolutions &best, const Solution &solution, const Evaluation &evaluation);

/// Makes best.run the solution the run writes: best.seen when its ER is above best.runER, else
/// the empty assignment when best.run earns less than nothing; best.runER follows. True when
/// best.run changed.
bool keepBestSeen(const Problem &problem, BestSolutions &best);

} // namespace assignment
