// SPDX-License-Identifier: LicenseRef-Koralith
// Starting a thread where the system may refuse one.
#pragma once

#include <string>
#include <system_error>
#include <thread>
#include <utility>

/// Starts body on thread; false, thread left as it was, when the system refuses a thread (a
/// process limit reached, no address space left for its stack), with the system's reason in
/// *reason when given ("Resource temporarily unavailable"). Callers go on with the threads they
/// have, or say why they cannot.
template <class Body>
bool tryStartThread(std::thread &thread, Body &&body, std::string *reason = nullptr) {
    try {
        thread = std::thread(std::forward<Body>(body));
        return true;
    } catch (const std::system_error &failure) {
        if (reason)
            *reason = failure.code().message();
        return false;
    }
}
