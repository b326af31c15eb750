// SPDX-License-Identifier: LicenseRef-Koralith
// Fuzzes the AssignmentSolver operator's parameter loading and saving.
#include "fuzz/operator_round_trip.h"

#include "assignment/assignment_solver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static AssignmentSolver prototype(XMLNode::emptyNode(), nullptr);
    return fuzzParameterRoundTrip(prototype, data, size);
}
