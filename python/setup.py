"""Builds the Python module plm3dindex over the installed PLM3DIndex library.

    pip install --no-build-isolation ./python

The extension is built by CMake (python/CMakeLists.txt on its own), which
finds the installed package with find_package(PLM3DIndex): under a prefix
that CMake searches by default (/usr/local), or one named by
CMAKE_PREFIX_PATH (or PLM3D_PREFIX) in the environment. The module finds the
libraries there at run time (rpath). pybind11 comes from the system
(Debian: pybind11-dev), numpy from the interpreter.
"""

import os
import pathlib
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        # The package folder the extension goes into: CMake writes
        # plm3dindex/_core.*.so under the parent of this folder.
        package_parent = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve().parent.parent
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(HERE), "-B", str(build),
            f"-DPython3_EXECUTABLE={sys.executable}",
            f"-DPLM3D_PYTHON_OUTPUT_DIR={package_parent}",
            "-DCMAKE_BUILD_TYPE=Release",
        ]
        prefix = os.environ.get("PLM3D_PREFIX")
        if prefix:
            configure.append(f"-DCMAKE_PREFIX_PATH={prefix}")
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "-j", str(os.environ.get("PLM3D_JOBS", "4"))], check=True)
        built = pathlib.Path(self.get_ext_fullpath(ext.name)).resolve()
        if not built.exists():
            raise RuntimeError(f"the build made no {built}")


setup(
    name="plm3dindex",
    version="1.0.0",
    description="Signatures and specification sets of the PLM3DIndex library, with numpy",
    packages=["plm3dindex"],
    package_dir={"plm3dindex": "plm3dindex"},
    package_data={"plm3dindex": ["py.typed", "_core.pyi"]},
    ext_modules=[CMakeExtension("plm3dindex._core")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.8",
    install_requires=["numpy"],
    zip_safe=False,
)
