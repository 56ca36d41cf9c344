# The one extension of the Python package, built by the project's CMake (python/CMakeLists.txt)
# instead of by setuptools, so that it is compiled with the engine's own flags and gives the
# same bits as the vorn command. See pyproject.toml.
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.check_call([
            "cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DVORN_TESTS=OFF", "-DVORN_BENCH=OFF", "-DVORN_PLUGINS=OFF",
            f"-DVORN_PYTHON={sys.executable}"])
        jobs = os.environ.get("VORN_BUILD_JOBS", "4")
        subprocess.check_call(["cmake", "--build", str(build), "--target", "vorn_python",
                               "-j", jobs])
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(build / "python" / target.name, target)
        shutil.copyfile(ROOT / "python" / "vorn.pyi", target.parent / "vorn.pyi")


setup(ext_modules=[Extension("vorn", sources=[])], cmdclass={"build_ext": CMakeBuild})
