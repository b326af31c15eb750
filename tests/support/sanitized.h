// SPDX-License-Identifier: LicenseRef-Koralith
// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose runtimes reserve
// terabytes of address space: a test that limits the address space cannot run beside them.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool kSanitized = false;
#endif
