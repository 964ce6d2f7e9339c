using System;
using System.IO;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    [TestFixture]
    public class PageTests
    {
        // Seen at an angle: no corner is a right angle.
        private static readonly int[] Page = { 260, 130, 820, 190, 880, 1080, 110, 1010 };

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
        public void CleanWarpsAPhotosPageAsTheToolDoes()
        {
            TestSupport.Tool();
            string folder = TestSupport.NewFolder("pixwell-page-");
            try
            {
                // Three channels: a brown table, yellowish paper.
                byte[] gray = Photo();
                var color = new byte[gray.Length * 3];
                for (int i = 0; i < gray.Length; ++i)
                {
                    bool table = gray[i] < 200 && gray[i] > 50;
                    color[3 * i] = (byte)(table ? gray[i] / 2 : Math.Max(0, gray[i] - 20));
                    color[3 * i + 1] = (byte)(table ? gray[i] * 3 / 4 : Math.Max(0, gray[i] - 6));
                    color[3 * i + 2] = gray[i];
                }
                string input = Path.Combine(folder, "in.bmp"), output = Path.Combine(folder, "out.bmp");
                TestSupport.WriteBmp(input, color, 1000, 1200, 3);
                string said = TestSupport.RunTool("clean " + input + " " + output + " --gray");
                StringAssert.Contains("photo page", said);
                int width = 1000, height = 1200;
                byte[] cleaned = PixwellConvert.Clean(color, ref width, ref height, 3, gray: true);
                TestSupport.AssertBmpHolds(output, cleaned, width, height);
            }
            finally
            {
                Directory.Delete(folder, true);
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
