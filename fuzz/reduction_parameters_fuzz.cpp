// SPDX-License-Identifier: LicenseRef-Koralith
// Fuzzes the DatasetReduction operator's parameter loading and saving.
#include "fuzz/operator_round_trip.h"

#include "reduction/dataset_reduction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static DatasetReduction prototype(XMLNode::emptyNode(), nullptr);
    return fuzzParameterRoundTrip(prototype, data, size);
}
