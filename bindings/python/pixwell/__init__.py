"""numpy arrays in and out of the PixwellAPI image library.

    import pixwell
    with pixwell.Image.open("scan.bmp") as page:
        page.resample(angle=0.02).remove_black_margin().sharpen(0.4)
        pixels = page.to_array()
"""

from ._native import E_INVALIDARG, E_OUTOFMEMORY, Library, load_library
from .convert import (convert_24bpp_to_1bpp, convert_24bpp_to_8bpp, convert_8bpp_to_1bpp,
                      unpack_bits)
from .convert import BINARIZE_METHODS, binarize
from .errors import (BmpError, ClosedImageError, CompressedBmpError, InvalidArgumentError,
                     LibraryNotFoundError, PixwellError, PixwellMemoryError,
                     UnreadableBmpError)
from .image import METHODS, Image

__all__ = [
    "BmpError", "ClosedImageError", "CompressedBmpError", "E_INVALIDARG", "E_OUTOFMEMORY",
    "Image", "InvalidArgumentError", "Library", "LibraryNotFoundError", "METHODS",
    "PixwellError", "PixwellMemoryError", "UnreadableBmpError", "convert_24bpp_to_1bpp",
    "convert_24bpp_to_8bpp", "convert_8bpp_to_1bpp", "load_library", "unpack_bits",
    "BINARIZE_METHODS", "binarize",
]
__version__ = "1.0.0"
