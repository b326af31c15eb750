// SPDX-License-Identifier: LicenseRef-Koralith
// The module's exported entry points besides the instance one that Q_PLUGIN_METADATA provides,
// and what has to happen when the library is loaded.
#include "plugin/fatal_message.h"

#include <QtGlobal>

#define KORALITH_STRINGIFY2(x) #x
#define KORALITH_STRINGIFY(x) KORALITH_STRINGIFY2(x)

extern "C" Q_DECL_EXPORT const char *qt_plugin_query_verification_data() {
    // The loader compares version and build key with its own Qt and refuses a mismatch.
    return "pattern=QT_PLUGIN_VERIFICATION_DATA\n"
           "version=" QT_VERSION_STR "\n"
           "debug=false\n"
           "buildkey=" KORALITH_STRINGIFY(KORALITH_BUILD_KEY);
}

namespace {
// Library load: failed allocations must reach the user as a message box when there is a GUI.
const bool g_fatalHandlerInstalled = (installFatalMessageBox(), true);
} // namespace
