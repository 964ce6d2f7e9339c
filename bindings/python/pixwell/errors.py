"""The exceptions of the package; each says what happened."""


class PixwellError(Exception):
    """Base of every failure the package reports."""


class LibraryNotFoundError(PixwellError, OSError):
    """The shared library could not be found or loaded."""


class InvalidArgumentError(PixwellError, ValueError):
    """The library returned E_INVALIDARG, or the call was refused before it."""


class PixwellMemoryError(PixwellError, MemoryError):
    """The library ran out of memory (E_OUTOFMEMORY, a NULL block)."""


class FileFormatError(PixwellError, ValueError):
    """Not a picture file that can be read: unknown, damaged, truncated, or
    of a variant that is not decoded. The message names the file and what
    is wrong with it."""


class OutputError(PixwellError, OSError):
    """An output file could not be written where it was asked for."""


class BmpError(FileFormatError):
    """The bytes are not a BMP file this package can read."""


class UnreadableBmpError(BmpError):
    """Not a readable BMP file: damaged, truncated or of an unsupported kind."""


class CompressedBmpError(BmpError):
    """A BMP file of a compression that is not decoded here (JPEG or PNG
    inside, run-length encoding at a depth of another kind)."""


class ClosedImageError(PixwellError, ValueError):
    """The image was closed; its object is gone."""
