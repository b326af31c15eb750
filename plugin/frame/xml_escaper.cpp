// SPDX-License-Identifier: LicenseRef-Koralith
#include "plugin/frame/xml_escaper.h"

namespace {
// Prepared at library load and destroyed at unload, like the module's other static state.
ToXMLStringTool g_escaper;
} // namespace

ToXMLStringTool &xmlEscaper() { return g_escaper; }
