"""Signatures and specification sets of the PLM3DIndex library, with numpy.

The module is a client of the library, as the plm3dindex tool is: the
default similarity factory is installed when it is imported, signatures come
from its query manager and specification sets from the factory, and every
operation goes through the library's interfaces.

- Signature: float32 values and preconditioning values, to and from numpy
  arrays, binary buffers (bytes), XML documents (str) and files.
- Specifications: the settings of a configuration document, in order and by
  name, with the number of signatures, the settings per signature, the
  steps and the version.
- Error: raised for every failure, with the result code and the library's
  message; FileError (an Error and an OSError) for files that cannot be
  read or written.

Nothing is printed on standard output: what the library prints is taken and
becomes the message of the Error raised.
"""

from ._errors import Error, FileError
from ._core import (
    E_FAIL,
    E_INVALIDARG,
    E_NOTIMPL,
    E_OUTOFMEMORY,
    S_FALSE,
    S_OK,
    Signature,
    Specifications,
)

# Shown under the package's name, where they are used.
for _cls in (Error, FileError, Signature, Specifications):
    _cls.__module__ = __name__
del _cls

__all__ = [
    "Error",
    "FileError",
    "Signature",
    "Specifications",
    "S_OK",
    "S_FALSE",
    "E_FAIL",
    "E_INVALIDARG",
    "E_NOTIMPL",
    "E_OUTOFMEMORY",
]
