# SPDX-License-Identifier: LicenseRef-Koralith
"""The exceptions of koralith."""
from koralith._koralith import Error

Error.__module__ = "koralith"
Error.__doc__ = (
    "A parameter, a table or a run the operator cannot use; the message is the operator's, as "
    "koralith-run prints it. lines: the run's error lines (empty when the run did not start)."
)


class RunStopped(Error):
    """The run was stopped by the caller (the stop event was set) before it ended.

    partial_result: what the operator answered the stop with, or None: the AssignmentSolver
    writes its best feasible table so far; the others keep nothing.
    """

    def __init__(self, message, partial_result=None, lines=()):
        super().__init__(message)
        self.partial_result = partial_result
        self.lines = list(lines)


def run_error(message, lines=()):
    error = Error(message)
    error.lines = list(lines)
    return error
