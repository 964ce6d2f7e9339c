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

        // Clean's photo path, as the tool takes it: from this confidence on, a
        // quadrilateral that is not a rectangle on a bed is a photo's page.
        private const int CleanPhotoConfidence = 500;
        private const double CleanInset = 0.01;
        private const double RectangleCosine = 0.026;

        private static bool IsRectangle(int[] q)
        {
            for (int k = 0; k < 4; ++k)
            {
                int before = (k + 3) % 4, after = (k + 1) % 4;
                double ax = q[2 * before] - q[2 * k], ay = q[2 * before + 1] - q[2 * k + 1];
                double bx = q[2 * after] - q[2 * k], by = q[2 * after + 1] - q[2 * k + 1];
                double lengths = Math.Sqrt((ax * ax + ay * ay) * (bx * bx + by * by));
                if (!(lengths > 0.0) || Math.Abs(ax * bx + ay * by) > RectangleCosine * lengths)
                    return false;
            }
            return true;
        }

        /// <summary>Clean's first step: when the picture shows a page lying on a
        /// table, it becomes the page's gray values warped upright (1% in from
        /// each side, white beyond the picture) and the flattening's cell size is
        /// returned (the power of two nearest min(width, height) / 80); otherwise
        /// (a scan) nothing changes and 0 is returned.</summary>
        public int WarpPhotoPage()
        {
            PageQuad page = FindPage();
            if (page.Confidence < CleanPhotoConfidence) return 0;
            int paper;
            if (IsRectangle(page.Corners) && BorderLevel(out paper) > 0) return 0;
            if (channels == 3)
            {
                int width = Width, height = Height;
                byte[] color = GetPixels();
                var gray = new byte[width * height];
                for (int i = 0; i < gray.Length; ++i)
                    gray[i] = (byte)((color[3 * i] + color[3 * i + 1] + color[3 * i + 2]) / 3);
                SetPixels(gray, width, height, 1);
            }
            double[] inner = new double[8];
            double[,] at = { { CleanInset, CleanInset }, { 1.0 - CleanInset, CleanInset },
                             { 1.0 - CleanInset, 1.0 - CleanInset }, { CleanInset, 1.0 - CleanInset } };
            for (int k = 0; k < 4; ++k)
            {
                double s = at[k, 0], t = at[k, 1];
                for (int axis = 0; axis < 2; ++axis)
                {
                    double top = page.Corners[axis] * (1.0 - s) + page.Corners[2 + axis] * s;
                    double bottom = page.Corners[6 + axis] * (1.0 - s) + page.Corners[4 + axis] * s;
                    inner[2 * k + axis] = top * (1.0 - t) + bottom * t;
                }
            }
            WarpQuad(inner, 0, 0, ResampleMethod.Cubic, 255);
            int target = Math.Min(Width, Height) / 80, cell = 4;
            while (cell < 128 && target - cell >= 2 * cell - target) cell *= 2;
            return cell;
        }
    }
}
