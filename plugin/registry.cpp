// SPDX-License-Identifier: LicenseRef-Koralith
#include "registry.h"

#include "xml_node.h"

#ifdef KORALITH_WITH_ASSIGNMENT_OP
#include "assignment_solver.h"
#endif
#ifdef KORALITH_WITH_NEIGHBOURS_OP
#include "knn_operator.h"
#endif
#ifdef KORALITH_WITH_REDUCTION_OP
#include "dataset_reduction.h"
#endif

ActionItem *createRegisteredAction(int index)
{
    switch (index) {
#ifdef KORALITH_WITH_ASSIGNMENT_OP
    case 0:
        return new AssignmentSolver(XMLNode::emptyNode(), nullptr);
#endif
#ifdef KORALITH_WITH_NEIGHBOURS_OP
    case 1:
        return new KNN(XMLNode::emptyNode(), nullptr);
#endif
#ifdef KORALITH_WITH_REDUCTION_OP
    case 2:
        return new DatasetReduction(XMLNode::emptyNode(), nullptr);
#endif
    default:
        return nullptr;
    }
}
