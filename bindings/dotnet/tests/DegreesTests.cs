using System;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    // Angles in degrees throughout the binding, as System.Drawing's: Resample
    // and GetSharpness take them, Skew gives them; radians only in PixwellApi.
    [TestFixture]
    public class DegreesTests
    {
        private static PixwellImage Noise(int width, int height, int bytesPerPixel, int seed)
        {
            var random = new Random(seed);
            var pixels = new byte[width * height * bytesPerPixel];
            random.NextBytes(pixels);
            var image = new PixwellImage();
            image.SetPixels(pixels, width, height, bytesPerPixel);
            return image;
        }

        // Odd sides: the turn's pivot, the middle, is then a pixel's center.
        [TestCase(90, 270, 1)]
        [TestCase(180, 180, 3)]
        [TestCase(270, 90, 1)]
        [TestCase(-90, 90, 3)]
        public void ACounterClockwiseTurnIsTheClockwiseTurnTheOtherWay(int degrees, int clockwise,
                                                                      int bytesPerPixel)
        {
            using (PixwellImage turned = Noise(31, 21, bytesPerPixel, degrees + 400))
            using (PixwellImage exact = Noise(31, 21, bytesPerPixel, degrees + 400))
            {
                turned.Resample(degrees, 1.0, ResampleMethod.Nearest);
                exact.TurnClockwise(clockwise);
                Assert.AreEqual(exact.Width, turned.Width);
                Assert.AreEqual(exact.Height, turned.Height);
                CollectionAssert.AreEqual(exact.GetPixels(), turned.GetPixels());
            }
        }

        [Test]
        public void TheSkewMeasureTurnsThePageLevelThroughResample()
        {
            const int width = 800, height = 600;
            using (var image = new PixwellImage())
            {
                image.SetPixels(SkewTests.LinedPage(width, height, 6.0), width, height, 1);
                SkewMeasure measure = image.Skew();
                Assert.AreEqual(6.0, measure.Angle, 0.05);
                image.Resample(measure.Angle, 1.0, ResampleMethod.Bilinear);
                Assert.AreEqual(0.0, image.Skew().Angle, 0.05);
                // The box of a page turned by 6 degrees, not by 344.
                double radians = 6.0 * Math.PI / 180.0;
                Assert.LessOrEqual(image.Width, width * Math.Cos(radians) + height * Math.Sin(radians) + 4);
            }
        }
    }
}
