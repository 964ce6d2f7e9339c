using System;
using System.Runtime.InteropServices;

namespace Pixwell
{
    public static partial class PixwellApi
    {
        /// <summary>The page's four corners in a photo (x, y pairs clockwise from
        /// the top-left, 8 values) and a 0..1000 confidence (0: no page edge, the
        /// corners the picture's own).</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int FindPageQuad(PixwellHandle image, [Out] int[] corners,
                                              out int confidence);

        /// <summary>The quadrilateral (8 floats) warped onto an upright width x
        /// height rectangle (0: from the quadrilateral) through a Resample kernel;
        /// fillValue beyond the picture.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int WarpQuad(PixwellHandle image, float[] corners, int width,
                                          int height, int method, int fillValue);
    }

    /// <summary>What PixwellImage.FindPage found: the corners as x, y pairs
    /// clockwise from the top-left, and a 0..1000 confidence.</summary>
    public struct PageQuad
    {
        public readonly int[] Corners;
        public readonly int Confidence;

        public PageQuad(int[] corners, int confidence)
        {
            Corners = corners;
            Confidence = confidence;
        }
    }

    public sealed partial class PixwellImage
    {
        /// <summary>The page in a photo of it lying on a table. Confidence 0 means
        /// no page edge was found (a scan whose page fills the picture, a photo
        /// without a page); the corners are then the picture's own.</summary>
        public PageQuad FindPage()
        {
            var corners = new int[8];
            int confidence;
            Check(PixwellApi.FindPageQuad(Object, corners, out confidence), "FindPageQuad");
            return new PageQuad(corners, confidence);
        }

        /// <summary>Warps the quadrilateral (x, y pairs clockwise from the top-left,
        /// as FindPage gives them) onto an upright rectangle, which becomes the
        /// picture: width x height, or with 0 the longer of each pair of opposite
        /// sides; fill beyond the picture's edge (0..255).</summary>
        public void WarpQuad(double[] corners, int width = 0, int height = 0,
                             ResampleMethod method = ResampleMethod.Cubic, int fill = 255)
        {
            if (corners == null || corners.Length != 8)
                throw new ArgumentException("corners must be 8 values: four x, y pairs");
            if (width < 0 || height < 0)
                throw new ArgumentOutOfRangeException("width", "0 (from the corners) or more");
            if (method == ResampleMethod.WindowCopy)
                throw new ArgumentException("the warp takes Nearest, Bilinear, Quadratic or Cubic");
            var values = new float[8];
            for (int k = 0; k < 8; ++k) values[k] = (float)corners[k];
            Check(PixwellApi.WarpQuad(Object, values, width, height, (int)method, fill), "WarpQuad");
        }
    }
}
