// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/registry.h"

#include "assignment/assignment_solver.h"
#include "neighbours/knn_operator.h"
#include "plugin/contract/xml_node.h"
#include "reduction/dataset_reduction.h"

// Maps an index to a newly allocated operator, built on an empty XML node and a null second
// argument; a negative index also falls to the null default.
ActionItem *createRegisteredAction(int index) {
    switch (index) {
    case 0:
        return new AssignmentSolver(XMLNode::emptyNode(), nullptr);
    case 1:
        return new KNN(XMLNode::emptyNode(), nullptr);
    case 2:
        return new DatasetReduction(XMLNode::emptyNode(), nullptr);
    default:
        return nullptr;
    }
}
