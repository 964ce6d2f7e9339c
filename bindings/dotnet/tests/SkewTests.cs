using System;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    [TestFixture]
    public class SkewTests
    {
        // Word-like dark bars on light gray, their baselines falling to the
        // right by `degrees`, one byte a pixel.
        internal static byte[] LinedPage(int width, int height, double degrees)
        {
            var page = new byte[width * height];
            double slope = Math.Tan(degrees * Math.PI / 180.0);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    double line = y - (x - width / 2) * slope - 80;
                    bool inText = x > 100 && x < width - 100 && (x / 23) % 4 != 3 && line > 0 &&
                                  line < height - 160;
                    page[y * width + x] = (byte)(inText && line % 26 < 9 ? 25 : 235);
                }
            return page;
        }

        private static PixwellImage Load(byte[] gray, int width, int height)
        {
            var image = new PixwellImage();
            image.SetPixels(gray, width, height, 1);
            return image;
        }

        [TestCase(0.0)]
        [TestCase(3.5)]
        [TestCase(-11.0)]
        public void SkewGivesDegreesThatResampleTurnsLevel(double degrees)
        {
            using (var image = Load(LinedPage(800, 600, degrees), 800, 600))
            {
                SkewMeasure measure = image.Skew();
                Assert.AreEqual(degrees, measure.Angle, 0.05);
                Assert.That(measure.Confidence, Is.InRange(501, 1000));
                Assert.AreEqual(degrees != 0.0, image.Deskew());
                Assert.AreEqual(800, image.Width);
                Assert.AreEqual(600, image.Height);
                Assert.AreEqual(0.0, image.Skew().Angle, 0.05);
            }
        }

        [Test]
        public void NothingLineLikeIsLeftAlone()
        {
            var blank = new byte[300 * 200];
            for (int i = 0; i < blank.Length; ++i) blank[i] = 240;
            using (var image = Load(blank, 300, 200))
            {
                SkewMeasure measure = image.Skew();
                Assert.AreEqual(0.0, measure.Angle);
                Assert.AreEqual(0, measure.Confidence);
                Assert.IsFalse(image.Deskew(0));
                CollectionAssert.AreEqual(blank, image.GetPixels());
            }
        }

        [Test]
        public void BadArgumentsThrow()
        {
            using (var image = Load(LinedPage(200, 150, 1.0), 200, 150))
            {
                Assert.Throws<ArgumentOutOfRangeException>(() => image.Skew(0.0));
                Assert.Throws<ArgumentOutOfRangeException>(() => image.Skew(46.0));
                Assert.Throws<ArgumentOutOfRangeException>(() => image.Skew(double.NaN));
                Assert.Throws<ArgumentOutOfRangeException>(() => image.Deskew(-1));
                Assert.Throws<ArgumentOutOfRangeException>(() => image.Deskew(1001));
            }
        }
    }
}
