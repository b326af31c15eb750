# SPDX-License-Identifier: LicenseRef-Koralith
"""The package's native part is built by the repository's CMake, as the default build makes it:
this configures a build of its own, builds the extension and the module it loads, and installs
the package's CMake component into the wheel."""
import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

REPOSITORY = Path(__file__).resolve().parent.parent


class CMakeBuild(build_ext):
    def build_extension(self, extension):
        build = Path(self.build_temp).resolve() / "cmake"
        package_parent = Path(self.get_ext_fullpath(extension.name)).resolve().parent.parent
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(
            ["cmake", "-S", str(REPOSITORY), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DKORALITH_BUILD_TESTS=OFF", f"-DKORALITH_PYTHON={sys.executable}",
             "-DKORALITH_PYTHON_SITE=."],
            check=True)
        subprocess.run(["cmake", "--build", str(build), "-j", jobs, "--target", "koralith_python"],
                       check=True)
        subprocess.run(["cmake", "--install", str(build), "--component", "python", "--prefix",
                        str(package_parent)], check=True)


setup(ext_modules=[Extension("koralith._koralith", sources=[])], cmdclass={"build_ext": CMakeBuild})
