# SPDX-License-Identifier: LicenseRef-Koralith
"""Progress of a run for a callback, or for a tqdm bar."""
import logging
from typing import NamedTuple, Optional

from koralith import _host


class Progress(NamedTuple):
    """How far a run is: the rows handed to the operator and written by it, the seconds since
    the start, and the step the operator counts (its log line "Distances 20000/1000000
    computed": step "Distances", done 20000, total 1000000), None before the first count."""

    rows_read: int
    rows_written: int
    seconds: float
    step: Optional[str] = None
    done: Optional[int] = None
    total: Optional[int] = None


class Reporter:
    """Calls the callback with a Progress on every tick of the run and every counted line."""

    def __init__(self, callback):
        self._callback = callback
        self._rows = (0, 0, 0.0)
        self._step = (None, None, None)

    def line(self, text):
        step = _host.native.counted_step(text)
        if step is not None:
            self._step = step
            self._callback(Progress(*self._rows, *self._step))

    def tick(self, rows_read, rows_written, seconds):
        self._rows = (rows_read, rows_written, seconds)
        self._callback(Progress(*self._rows, *self._step))

    def close(self):
        close = getattr(self._callback, "close", None)
        if close is not None:
            close()


class _Bar:
    """A tqdm bar: the counted step when there is one, else the rows read."""

    def __init__(self, tqdm, description):
        self._tqdm = tqdm
        self._bar = tqdm(desc=description, unit=" rows", leave=False)
        self._step = None

    def __call__(self, progress):
        if progress.step is not None:
            if progress.step != self._step:
                self._step = progress.step
                self._bar.reset(total=progress.total)
                self._bar.set_description(progress.step)
            self._bar.n = progress.done
        else:
            self._bar.n = progress.rows_read
        self._bar.set_postfix_str(f"{progress.rows_written} written", refresh=False)
        self._bar.refresh()

    def close(self):
        self._bar.close()


def reporter_for(progress, operator):
    """A Reporter for progress (a callable, True for tqdm, None/False for none), or None."""
    if not progress:
        return None
    if progress is True:
        try:
            from tqdm.auto import tqdm
        except ImportError:
            logging.getLogger("koralith").warning("progress=True shows a bar only with tqdm")
            return None
        return Reporter(_Bar(tqdm, operator))
    if not callable(progress):
        raise TypeError("progress takes a callable or True, not " + type(progress).__name__)
    return Reporter(progress)
