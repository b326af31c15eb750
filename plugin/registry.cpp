// SPDX-License-Identifier: LicenseRef-Koralith
#include "registry.h"

#include "assignment_solver.h"
#include "dataset_reduction.h"
#include "knn_operator.h"
#include "xml_node.h"

// Maps an index to a newly allocated operator built on an empty node. The case numbers are the
// contract with the caller, so reordering them changes which operator an index yields.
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
