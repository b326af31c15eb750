// SPDX-License-Identifier: LicenseRef-Koralith
// The module's operators by registry index.
#pragma once

class ActionItem;

/// A new operator with default parameters: 0 AssignmentSolver, 1 KNN, 2 DatasetReduction;
/// null for any other index. The caller owns it.
ActionItem *createRegisteredAction(int index);
