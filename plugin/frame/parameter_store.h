// SPDX-License-Identifier: LicenseRef-Koralith
// How an operator dialog writes one edit into its operator's parameters and tells the host.
#pragma once

#include "plugin/contract/ui_services.h"

// Both do nothing while loading: filling the editors from the operator raises their change
// signals, which would otherwise write the shown (possibly clamped) values back.

/// Stores value, converted to the parameter's type, and reports it with propertiesChanged(),
/// unless the parameter holds that value already.
template <typename T, typename V>
void storeIfChanged(UpdateClassWidget *dialog, bool loading, T &parameter, const V &value) {
    if (loading || parameter == static_cast<T>(value))
        return;
    parameter = static_cast<T>(value);
    dialog->propertiesChanged();
}

/// Stores value, converted to the parameter's type, and reports it on every call.
template <typename T, typename V>
void storeAlways(UpdateClassWidget *dialog, bool loading, T &parameter, const V &value) {
    if (loading)
        return;
    parameter = static_cast<T>(value);
    dialog->propertiesChanged();
}
