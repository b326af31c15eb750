# SPDX-License-Identifier: LicenseRef-Koralith
"""Shared fixtures of the koralith tests: koralith-run beside the package, the sample data."""
import os
import subprocess
from pathlib import Path

import pytest

DATA = Path(os.environ.get("KORALITH_DATA", Path(__file__).resolve().parents[2] / "data"))
RUNNER = os.environ.get("KORALITH_RUN")


def command_line(parameters):
    """koralith-run's --set and --set-list arguments for parameters {name: value}."""
    arguments = []
    for name, value in parameters.items():
        if isinstance(value, (list, tuple)):
            arguments += ["--set-list", f"{name}={','.join(value)}"]
        else:
            text = str(int(value)) if isinstance(value, bool) else str(value)
            arguments += ["--set", f"{name}={text}"]
    return arguments


class Runner:
    """koralith-run on CSV files."""

    def __init__(self, path, folder):
        self.path = path
        self.folder = folder

    def run(self, operator, inputs, parameters, *extra):
        """(exit code, output bytes or None, stderr text) of a run over inputs {pin: path}."""
        out = self.folder / f"runner_{operator}.csv"
        if out.exists():
            out.unlink()
        arguments = [self.path, operator, "--quiet", "--out", str(out)]
        for pin, path in inputs.items():
            arguments += ["--in", f"{pin}={path}"]
        arguments += command_line(parameters) + list(extra)
        done = subprocess.run(arguments, capture_output=True, text=True, timeout=300)
        return done.returncode, out.read_bytes() if out.exists() else None, done.stderr

    def error_lines(self, operator, inputs, parameters):
        """What koralith-run says of a failed run: the operator's lines, or, for parameters it
        did not get to run with, its own line without "koralith-run: "."""
        code, _, stderr = self.run(operator, inputs, parameters)
        assert code != 0, stderr
        lines = stderr.splitlines()
        own = [line for line in lines if line.startswith("koralith-run: ")]
        return [line for line in lines if line not in own] or [own[0][len("koralith-run: "):]]


@pytest.fixture
def runner(tmp_path):
    if not RUNNER:
        pytest.skip("KORALITH_RUN names no koralith-run")
    return Runner(RUNNER, tmp_path)


@pytest.fixture
def data():
    return DATA
