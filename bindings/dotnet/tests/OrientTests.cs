using System;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    [TestFixture]
    public class OrientTests
    {
        // Lines of letter-like glyphs (a body of two stems and two bars, a
        // third with a stem above, a tenth with one below), one byte a pixel.
        private static byte[] TextPage(int width, int height)
        {
            var page = new byte[width * height];
            for (int i = 0; i < page.Length; ++i) page[i] = 240;
            var random = new Random(3);
            Action<int, int, int, int> fill = (x0, y0, x1, y1) =>
            {
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) page[y * width + x] = 30;
            };
            for (int baseline = height / 10 + 17; baseline + 7 < height * 9 / 10; baseline += 34)
            {
                for (int x = width / 10; x + 10 < width * 9 / 10; x += random.Next(5) == 0 ? 18 : 10)
                {
                    int kind = random.Next(30);
                    int top = baseline - 10 - (kind < 10 ? 7 : 0);
                    int bottom = baseline + (kind >= 27 ? 7 : 0);
                    int stem = random.Next(2) == 0 ? x : x + 6;
                    fill(stem, top, stem + 2, bottom);
                    fill(stem == x ? x + 6 : x, baseline - 10, (stem == x ? x + 6 : x) + 2, baseline);
                    fill(x, baseline - 10, x + 8, baseline - 8);
                    fill(x, baseline - 2, x + 8, baseline);
                }
            }
            return page;
        }

        private static byte[] Turned(byte[] page, int width, int height)  // a quarter, clockwise
        {
            var turned = new byte[page.Length];
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) turned[x * height + (height - 1 - y)] = page[y * width + x];
            return turned;
        }

        [Test]
        public void OrientationGivesTheClockwiseTurnThatMakesThePageUpright()
        {
            byte[] page = TextPage(900, 1200);
            int width = 900, height = 1200;
            int[] answers = { 0, 270, 180, 90 };
            for (int quarters = 0; quarters < 4; ++quarters)
            {
                using (var image = new PixwellImage())
                {
                    image.SetPixels(page, width, height, 1);
                    OrientationMeasure measure = image.Orientation();
                    Assert.AreEqual(answers[quarters], measure.Turn, "turned by " + quarters * 90);
                    Assert.That(measure.Confidence, Is.InRange(500, 1000));
                }
                page = Turned(page, width, height);
                int swap = width; width = height; height = swap;
            }
        }

        [Test]
        public void UprightTurnsExactlyAndSwapsTheResolution()
        {
            byte[] upright = TextPage(700, 900);
            using (var image = new PixwellImage())
            {
                image.SetPixels(Turned(upright, 700, 900), 900, 700, 1);
                Assert.AreEqual(270, image.Upright());
                Assert.AreEqual(700, image.Width);
                CollectionAssert.AreEqual(upright, image.GetPixels());
                Assert.AreEqual(0, image.Upright());
            }
        }

        [Test]
        public void APageWithoutTextSaysNothing()
        {
            var blank = new byte[400 * 500];
            for (int i = 0; i < blank.Length; ++i) blank[i] = 236;
            using (var image = new PixwellImage())
            {
                image.SetPixels(blank, 400, 500, 1);
                Assert.AreEqual(0, image.Orientation().Confidence);
                Assert.AreEqual(0, image.Upright(1));
                Assert.Throws<ArgumentOutOfRangeException>(() => image.Upright(0));
            }
        }
    }
}
