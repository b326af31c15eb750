// SPDX-License-Identifier: LicenseRef-Koralith
// The one escaping tool that every operator's save operation uses.
#pragma once

#include "plugin/contract/xml_node.h"

/// The process-wide tool; save operations release its buffer when they are done.
ToXMLStringTool &xmlEscaper();
