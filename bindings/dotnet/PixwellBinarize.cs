using System;
using System.Runtime.InteropServices;

namespace Pixwell
{
    /// <summary>How Binarize makes 1-bit rows (the library's method values, and the
    /// error diffusion of GrayToBilevel).</summary>
    public enum BinarizeMethod
    {
        Diffusion = -1,
        Threshold = 0,
        Otsu = 1,
        Adaptive = 2,
        Local = 3,
    }

    public static partial class PixwellConvert
    {
        /// <summary>Gray (bytesPerPixel 1) or 3-byte rows to 1-bit rows, ceil(width / 8)
        /// bytes each, leftmost pixel in the top bit, 1 for light, by a threshold:
        /// Adaptive, the default as in the pixwell tool and the Python package
        /// (Sauvola's rule over the window x window square around each pixel, window
        /// odd 3..255, default 61, strength 0..1, default 0.2, dynamicRange 1..255 or
        /// 0, the default, for the picture's own: the settings that read best by OCR
        /// on dim, unevenly lit, faint, small and blurred text), Otsu (the threshold
        /// that best splits the histogram), Local (dark below Otsu's threshold and,
        /// where the ink is faint, also at least 12 below the local weighted mean of
        /// three 7-wide boxes each way: Clean's default rule for flattened pages) or
        /// Threshold (light above `threshold`, 0..255);
        /// Diffusion is GrayToBilevel / ToBilevel, for photos.
        /// Color is made gray by ToGray's rule first. The caller's array is only read;
        /// parameters a method does not use are not looked at.</summary>
        public static byte[] Binarize(byte[] pixels, int width, int height, int stride,
                                      int bytesPerPixel,
                                      BinarizeMethod method = BinarizeMethod.Adaptive,
                                      int threshold = 128, int window = 61, float strength = 0.2f,
                                      int dynamicRange = 0)
        {
            if (bytesPerPixel != 1 && bytesPerPixel != 3)
                throw new ArgumentException("bytesPerPixel must be 1 (gray) or 3");
            if (method == BinarizeMethod.Diffusion)
                return bytesPerPixel == 1 ? GrayToBilevel(pixels, width, height, stride)
                                          : ToBilevel(pixels, width, height, stride);
            if (pixels == null) throw new ArgumentNullException("pixels");
            if (stride < 1) throw new ArgumentException("stride must be at least 1");
            // The library's own checks, so that no block can only mean no memory.
            if (method == BinarizeMethod.Threshold && (threshold < 0 || threshold > 255))
                throw new ArgumentOutOfRangeException("threshold", "0..255");
            if (method == BinarizeMethod.Adaptive)
            {
                if (window < 3 || window > 255 || window % 2 == 0)
                    throw new ArgumentOutOfRangeException("window", "odd, 3..255");
                if (!(strength >= 0f && strength <= 1f))
                    throw new ArgumentOutOfRangeException("strength", "0..1");
                if (dynamicRange < 0 || dynamicRange > 255)
                    throw new ArgumentOutOfRangeException("dynamicRange", "0 (automatic) or 1..255");
                threshold = dynamicRange;
            }
            else if (method != BinarizeMethod.Threshold && method != BinarizeMethod.Otsu &&
                     method != BinarizeMethod.Local)
            {
                throw new ArgumentOutOfRangeException("method");
            }
            PixwellImage.CheckRows(pixels.Length, 0, width, height, stride, bytesPerPixel,
                                   bytesPerPixel);
            GCHandle pin = GCHandle.Alloc(pixels, GCHandleType.Pinned);
            IntPtr block;
            try
            {
                IntPtr address = pin.AddrOfPinnedObject();
                block = bytesPerPixel == 1
                    ? PixwellApi.BinarizeBmp8bpp_to_1bpp(width, height, stride, 1, address,
                                                         (int)method, threshold, window, strength)
                    : PixwellApi.BinarizeBmp24bpp_to_1bpp(width, height, stride, 3, address,
                                                          (int)method, threshold, window, strength);
            }
            finally
            {
                pin.Free();
            }
            int usedBytes = (width + 7) / 8;
            return TakeBlock(block, height, (usedBytes + 3) / 4 * 4, usedBytes,
                             bytesPerPixel == 1 ? "BinarizeBmp8bpp_to_1bpp" : "BinarizeBmp24bpp_to_1bpp");
        }
    }
}
