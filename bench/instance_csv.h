// SPDX-License-Identifier: LicenseRef-Koralith
// A generated instance as the CSV files koralith-run reads, and the assignment its output holds.
#pragma once

#include "bench/assignment_instances.h"

#include <string>

namespace bench {

/// Customers (Key, then one column per product, P0 … with each probability in the shortest text
/// that reads back to its float) and products (ProductName, Margin, MaxQuantity). False when a
/// file cannot be written.
bool writeInstanceCsv(const GeneratedInstance &instance, const std::string &customersPath,
                      const std::string &productsPath);

/// The assignment of an AssignmentSolver output table: for every row, the loaded products whose
/// column (1 … loadedProducts, after the key) holds 1. False when the file cannot be read.
bool readWrittenAssignment(const std::string &path, int loadedProducts, Assignment &assignment);

} // namespace bench
