# SPDX-License-Identifier: LicenseRef-Koralith
"""A run of an operator from Python: the log to logging, progress, the caller's stop, Ctrl-C,
and the run's outcome as a result or an exception."""
import logging

from koralith import _host
from koralith._errors import RunStopped, run_error
from koralith._parameters import parameters_of
from koralith._progress import reporter_for

# The host's log levels: 1 error, 2 warning, 3 information.
_LEVELS = {1: logging.ERROR, 2: logging.WARNING, 3: logging.INFO}


class _Log:
    """The run's lines to the operator's logger, the error lines kept for the exception."""

    def __init__(self, operator, reporter):
        self.logger = logging.getLogger("koralith." + operator)
        self.errors = []
        self.lines = []
        self._reporter = reporter

    def line(self, level, shown, text):
        self.lines.append(text)
        if level == 1:
            self.errors.append(shown)
        self.logger.log(_LEVELS.get(level, logging.INFO), "%s", text)
        if self._reporter is not None:
            self._reporter.line(text)


def run(operator, parameters, inputs, finish, progress=None, stop=None, host_variables=None):
    """Runs operator with parameters {name: value} over inputs {pin: (columns, rows)}.

    finish(columns, headline) makes the result of the output columns and the run's headline
    ({name: value}, as the operator gave it for the run's summary line); it also
    makes the partial result of a stopped run that kept its table. Raises Error when the run
    fails or is refused, RunStopped when stop (anything with is_set()) stopped it, and the
    KeyboardInterrupt of a Ctrl-C, each with partial_result where they have one."""
    attributes, items, list_names = parameters_of(operator).element(parameters)
    reporter = reporter_for(progress, operator)
    log = _Log(operator, reporter)
    hooks = _host.native.RunHooks(
        line=log.line,
        tick=reporter.tick if reporter is not None else (lambda *counts: None),
        stop_wanted=(lambda: stop.is_set()) if stop is not None else (lambda: False),
    )
    variables = [(str(name), str(value)) for name, value in (host_variables or {}).items()]
    try:
        report = _host.native.run(operator, attributes, items, list_names, inputs, variables, hooks)
    finally:
        if reporter is not None:
            reporter.close()
    outcome = report["outcome"]
    kept = report["columns"] is not None
    result = finish(report["columns"], dict(report["headline"])) if kept else None
    interruption = report["exception"]
    if interruption is not None:
        interruption.partial_result = result if outcome == "stopped_with_result" else None
        raise interruption
    if outcome == "succeeded":
        return result
    if outcome in ("stopped", "stopped_with_result"):
        kept_text = "; its result so far is partial_result" if result is not None else ""
        raise RunStopped(f"the run of {operator} was stopped{kept_text}", result, log.lines)
    host_error = [report["host_error"]] if report["host_error"] else []
    if log.errors or host_error:
        message = "\n".join(log.errors + host_error)
    elif outcome == "refused":
        message = f"{operator} refused to run"
    else:
        message = f"the run of {operator} failed"
    raise run_error(message, log.errors)
