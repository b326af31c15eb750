#!/usr/bin/env bash
# Rewrites every golden file of tests/e2e/expected/ from the build in BUILD (default build/): each
# case is run as `make test` runs it, and what it gives becomes its expected output. The exit codes
# stay as the table in tests/e2e/CMakeLists.txt states them. Review `git diff tests/e2e/expected`
# before committing it.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
cmake --build "$build" -j "$(nproc)" --target koralith-run KoralithPluginAssignementSolver
cmake "$build" >/dev/null # the table of cases as it stands
rm -rf tests/e2e/expected # a case that is gone leaves no files behind
KORALITH_E2E_REGENERATE=1 ctest --test-dir "$build" -L e2e -j "$(nproc)" --output-on-failure
git status --short tests/e2e/expected
