// SPDX-License-Identifier: LicenseRef-Koralith
// The body of a harness for an operator's parameter loading.
#pragma once

#include <cstddef>
#include <cstdint>

class ActionItem;

/// data is an element as a graph file may hold it (UTF-8). The operator is made from it through
/// prototype's createFromXML and saved; what it saved must read back and make an operator that
/// saves the very same text. Aborts (a finding for the fuzzer) when it does not.
///
///     extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
///         static KNN prototype(XMLNode::emptyNode(), nullptr);
///         return fuzzParameterRoundTrip(prototype, data, size);
///     }
int fuzzParameterRoundTrip(ActionItem &prototype, const std::uint8_t *data, std::size_t size);
