using System;

namespace Pixwell
{
    public static partial class PixwellConvert
    {
        /// <summary>A scanned page (gray or 3-byte rows) as pixwell clean makes it
        /// (a photo's page warped out first unless photo is false, as
        /// PixwellImage.WarpPhotoPage does; turned upright unless orient is
        /// false): PixwellImage.Clean with
        /// these settings, then, unless gray, 1 bit by
        /// Binarize (the local rule by default): the rows pixwell clean writes
        /// for the same pixels and settings (1-bit rows ceil(width / 8) bytes
        /// each, gray rows width bytes). width and height take the cleaned size.</summary>
        public static byte[] Clean(byte[] pixels, ref int width, ref int height, int bytesPerPixel,
                                   bool gray = false, int borderLevel = -1, int cellSize = -1,
                                   double maxAngle = 15.0,
                                   int minConfidence = CleanReport.DefaultMinConfidence,
                                   BinarizeMethod method = BinarizeMethod.Local,
                                   int threshold = 128, int window = 61, float strength = 0.2f,
                                   bool orient = true, bool photo = true)
        {
            if (bytesPerPixel != 1 && bytesPerPixel != 3)
                throw new ArgumentException("bytesPerPixel must be 1 (gray) or 3");
            using (var page = new PixwellImage())
            {
                page.SetPixels(pixels, width, height, bytesPerPixel);
                int photoCells = photo ? page.WarpPhotoPage() : 0;
                if (photoCells > 0 && cellSize == -1) cellSize = photoCells;
                page.Clean(borderLevel, cellSize, maxAngle, minConfidence, orient);
                width = page.Width;
                height = page.Height;
                byte[] rows = page.GetPixels();
                if (gray) return rows;
                return Binarize(rows, width, height, width, 1, method, threshold, window, strength);
            }
        }
    }
}
