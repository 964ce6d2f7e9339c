using System;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    [TestFixture]
    public class PageTests
    {
        private static readonly int[] Page = { 210, 130, 860, 190, 790, 1080, 120, 1010 };

        private static bool Inside(int x, int y)
        {
            for (int k = 0; k < 4; ++k)
            {
                int n = (k + 1) % 4;
                long cross = (long)(Page[2 * n] - Page[2 * k]) * (y - Page[2 * k + 1]) -
                             (long)(Page[2 * n + 1] - Page[2 * k + 1]) * (x - Page[2 * k]);
                if (cross < 0) return false;
            }
            return true;
        }

        // A light page with rows of dark text inside a margin on a grainy
        // table, 1000 x 1200, one byte a pixel.
        private static byte[] Photo()
        {
            var random = new Random(4);
            var pixels = new byte[1000 * 1200];
            for (int y = 0; y < 1200; ++y)
                for (int x = 0; x < 1000; ++x)
                {
                    bool ink = x > 280 && x < 700 && y > 280 && y < 940 && y % 30 < 8;
                    pixels[y * 1000 + x] = (byte)(Inside(x, y) ? (ink ? 30 : 225) : 60 + random.Next(70));
                }
            return pixels;
        }

        [Test]
        public void FindPageGivesTheCornersClockwiseFromTheTopLeft()
        {
            using (var image = new PixwellImage())
            {
                image.SetPixels(Photo(), 1000, 1200, 1);
                PageQuad quad = image.FindPage();
                Assert.That(quad.Confidence, Is.GreaterThanOrEqualTo(700));
                for (int k = 0; k < 8; ++k)
                    Assert.That(Math.Abs(quad.Corners[k] - Page[k]), Is.LessThanOrEqualTo(4), "value " + k);
            }
        }

        [Test]
        public void FindPageGivesConfidenceZeroWithoutAPageEdge()
        {
            using (var image = new PixwellImage())
            {
                var blank = new byte[400 * 500];
                for (int i = 0; i < blank.Length; ++i) blank[i] = 235;
                image.SetPixels(blank, 400, 500, 1);
                PageQuad quad = image.FindPage();
                Assert.AreEqual(0, quad.Confidence);
                CollectionAssert.AreEqual(new[] { 0, 0, 399, 0, 399, 499, 0, 499 }, quad.Corners);
            }
        }

        [Test]
        public void WarpQuadMakesThePageAnUprightRectangleOfTheGivenSize()
        {
            using (var image = new PixwellImage())
            {
                image.SetPixels(Photo(), 1000, 1200, 1);
                int[] found = image.FindPage().Corners;
                var corners = new double[8];
                for (int k = 0; k < 8; ++k) corners[k] = found[k];
                image.WarpQuad(corners, 300, 400, ResampleMethod.Bilinear, 0);
                Assert.AreEqual(300, image.Width);
                Assert.AreEqual(400, image.Height);
                byte[] rows = image.GetPixels();
                // Paper at the middle of every side: no table left.
                Assert.That(rows[2 * 300 + 150], Is.GreaterThan(180));
                Assert.That(rows[397 * 300 + 150], Is.GreaterThan(180));
                Assert.That(rows[200 * 300 + 2], Is.GreaterThan(180));
                Assert.That(rows[200 * 300 + 297], Is.GreaterThan(180));
            }
        }

        [Test]
        public void WarpQuadRefusesBadCorners()
        {
            using (var image = new PixwellImage())
            {
                image.SetPixels(new byte[20 * 20], 20, 20, 1);
                Assert.Throws<ArgumentException>(() => image.WarpQuad(new double[6]));
                Assert.Throws<ArgumentException>(() => image.WarpQuad(new double[] { 0, 0, 10, 0, 20, 0, 5, 0 }));
                Assert.Throws<ArgumentException>(() => image.WarpQuad(new double[] { 0, 0, 10, 0, 10, 10, 0, 10 }, 0, 0, ResampleMethod.Cubic, 256));
                Assert.AreEqual(20, image.Width);
            }
        }
    }
}
