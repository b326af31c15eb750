# SPDX-License-Identifier: LicenseRef-Koralith
"""The package as cmake --install lays it out in a prefix's site-packages runs on its own."""
import os
import subprocess
import sys

import pytest

BUILD = os.environ.get("KORALITH_BUILD_DIR")
CMAKE = os.environ.get("KORALITH_CMAKE", "cmake")
SITE = os.environ.get("KORALITH_PYTHON_SITE")


@pytest.mark.skipif(not BUILD or not SITE, reason="needs the build folder")
def test_the_installed_package_runs(tmp_path, data):
    subprocess.run([CMAKE, "--install", BUILD, "--component", "python", "--prefix",
                    str(tmp_path)], check=True, capture_output=True)
    script = (
        "import koralith, pandas as pd; "
        f"frame = pd.read_csv({str(data / 'knn_points.csv')!r}); "
        "print(koralith.knn(frame, variables=['x', 'y'], key='id', k=2).shape, koralith.__file__)"
    )
    environment = dict(os.environ, PYTHONPATH=str(tmp_path / SITE))
    environment.pop("KORALITH_PLUGIN", None)
    shown = subprocess.run([sys.executable, "-c", script], env=environment, check=True,
                           capture_output=True, text=True, cwd=tmp_path).stdout
    assert shown.startswith("(33, 6) " + str(tmp_path / SITE))
