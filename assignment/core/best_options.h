// SPDX-License-Identifier: LicenseRef-Koralith
// A short list of the best options seen so far, by decreasing value.
#pragma once

namespace assignment {

/// Offers (value, option) to the n (at most capacity) best so far in values and options, by
/// decreasing value. A later option must be strictly better to pass an earlier one, so that among
/// equal values the one offered first stays first.
inline void offerToBest(double *values, int *options, int &n, int capacity, double value,
                        int option) {
    if (n == capacity && !(value > values[capacity - 1]))
        return;
    int at = n < capacity ? n++ : capacity - 1;
    for (; at > 0 && value > values[at - 1]; --at) {
        values[at] = values[at - 1];
        options[at] = options[at - 1];
    }
    values[at] = value;
    options[at] = option;
}

} // namespace assignment
