"""The exceptions of plm3dindex."""

from typing import Optional

E_FAIL = 0x80004005


class Error(Exception):
    """A failure of the library, or of data handed to it.

    Attributes:
        message: the library's message (the text of its last error, or what
            its specification reader printed), or the module's own words
            where the library gives none.
        code: the result code, as an unsigned 32-bit number (E_FAIL is
            0x80004005).
        filename: the file the failure concerns, or None.
    """

    def __init__(self, message: str, code: int = E_FAIL, filename: Optional[str] = None) -> None:
        super().__init__(message)
        self.message = message
        self.code = code
        self.filename = filename

    def __str__(self) -> str:
        if self.filename is None:
            return self.message
        return f"{self.filename}: {self.message}"


class FileError(Error, OSError):
    """A file that cannot be opened, read or written: an Error and an OSError.

    errno is the system's error number when the system gave one (None when
    the library wrote or refused the file), strerror the message and
    filename the file.
    """

    def __init__(self, message: str, code: int = E_FAIL, filename: Optional[str] = None,
                 errno: Optional[int] = None) -> None:
        OSError.__init__(self, errno, message, filename)
        self.message = message
        self.code = code
        self.filename = filename

    __str__ = Error.__str__

    def __reduce__(self):  # type: ignore[override]
        return (type(self), (self.message, self.code, self.filename, self.errno))
