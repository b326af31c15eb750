# SPDX-License-Identifier: LicenseRef-Koralith
"""The operators' module, loaded once through the host services, as the other hosts load it."""
import os

from koralith import _koralith as native

MODULE_NAME = "KoralithPluginAssignementSolver"


def module_path():
    """KORALITH_PLUGIN when set, else the module the package carries (lib/plugins beside it)."""
    given = os.environ.get("KORALITH_PLUGIN")
    if given:
        return given
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib", "plugins", MODULE_NAME)


OPERATORS = native.load(module_path())
