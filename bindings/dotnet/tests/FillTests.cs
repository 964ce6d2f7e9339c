using System;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    [TestFixture]
    public class FillTests
    {
        private static PixwellImage Uniform(int width, int height, int bytesPerPixel, byte level)
        {
            var pixels = new byte[width * height * bytesPerPixel];
            for (int i = 0; i < pixels.Length; ++i) pixels[i] = level;
            var image = new PixwellImage();
            image.SetPixels(pixels, width, height, bytesPerPixel);
            return image;
        }

        [TestCase(1, 255)]
        [TestCase(3, 255)]
        [TestCase(3, 80)]
        public void TheFillTakesExactlyTheCornersThatBlackTakes(int bytesPerPixel, int fill)
        {
            using (PixwellImage black = Uniform(40, 30, bytesPerPixel, 170))
            using (PixwellImage filled = Uniform(40, 30, bytesPerPixel, 170))
            {
                black.Resample(11.5, 1.0, ResampleMethod.Cubic);
                filled.Resample(11.5, 1.0, ResampleMethod.Cubic, fill);
                byte[] expected = black.GetPixels();
                byte[] actual = filled.GetPixels();
                Assert.AreEqual(expected.Length, actual.Length);
                int uncovered = 0;
                for (int i = 0; i < expected.Length; ++i)
                {
                    Assert.AreEqual(expected[i] == 0 ? fill : expected[i], actual[i], "byte " + i);
                    if (expected[i] == 0) ++uncovered;
                }
                Assert.Greater(uncovered, 0);
            }
        }

        [TestCase(-1)]
        [TestCase(256)]
        public void AFillOutsideTheByteRangeIsRefused(int fill)
        {
            using (PixwellImage image = Uniform(10, 10, 1, 5))
            {
                Assert.Throws<ArgumentException>(
                    () => image.Resample(11.5, 1.0, ResampleMethod.Cubic, fill));
                Assert.AreEqual(10, image.Width);
            }
        }
    }
}
