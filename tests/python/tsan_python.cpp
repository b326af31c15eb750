// SPDX-License-Identifier: LicenseRef-Koralith
// Python, started from a program of the ThreadSanitizer build: the sanitizer's runtime is linked
// into it and set up before anything runs, which preloading it into /usr/bin/python3 cannot do.
// The tests run the package's extension in it, so its threads (the run's worker, the GIL given
// up while waiting, a stop from another thread) are checked.
#include <Python.h>

int main(int argc, char **argv) { return Py_BytesMain(argc, argv); }
