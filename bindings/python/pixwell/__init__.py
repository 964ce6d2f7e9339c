"""numpy arrays in and out of the PixwellAPI image library, and picture
files (BMP, PNG, TIFF, JPEG) read and written as the pixwell tool does.

    import pixwell
    with pixwell.Image.open("scan.jpg") as page:
        page.resample(angle=1.2).remove_black_margin().sharpen(0.4)  # degrees
        pixels = page.to_array()
        page.save("page.png")
"""

from ._files import FORMATS, Resolution, files_library
from ._native import E_INVALIDARG, E_OUTOFMEMORY, Library, load_library
from ._version import __version__  # noqa: F401 (the package's version attribute)
from .convert import (convert_24bpp_to_1bpp, convert_24bpp_to_8bpp, convert_8bpp_to_1bpp,
                      unpack_bits)
from .convert import BINARIZE_METHODS, binarize
from .errors import (BmpError, ClosedImageError, CompressedBmpError, FileFormatError,
                     InvalidArgumentError, LibraryNotFoundError, OutputError, PixwellError,
                     PixwellMemoryError, UnreadableBmpError)
from .image import METHODS, Image, save_all
from .clean import CLEAN_METHOD, clean
from .page import find_page, warp_quad

__all__ = [
    "BmpError", "CLEAN_METHOD", "ClosedImageError", "CompressedBmpError", "E_INVALIDARG", "E_OUTOFMEMORY",
    "BINARIZE_METHODS", "FORMATS", "FileFormatError", "Image", "InvalidArgumentError",
    "Library", "LibraryNotFoundError", "METHODS", "OutputError", "PixwellError",
    "PixwellMemoryError", "Resolution", "UnreadableBmpError", "binarize", "clean",
    "convert_24bpp_to_1bpp", "convert_24bpp_to_8bpp", "convert_8bpp_to_1bpp", "files_library",
    "find_page", "load_library", "save_all", "unpack_bits", "warp_quad",
]
