// SPDX-License-Identifier: LicenseRef-Koralith
// Fuzzes the KNN operator's parameter loading and saving.
#include "fuzz/operator_round_trip.h"

#include "neighbours/knn_operator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static KNN prototype(XMLNode::emptyNode(), nullptr);
    return fuzzParameterRoundTrip(prototype, data, size);
}
