using System;
using System.IO;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    [TestFixture]
    public class CleanTests
    {
        private const int Width = 420, Height = 560;

        // Word-like bars on paper whose light falls off to the right, on a
        // dark bed whose inner left edge slants; one byte a pixel.
        private static byte[] Scan()
        {
            var page = new byte[Width * Height];
            for (int y = 0; y < Height; ++y)
                for (int x = 0; x < Width; ++x)
                {
                    bool bed = x < 30 + y / 40 || y < 25 || y >= Height - 25 || x >= Width - 30;
                    bool ink = x > 70 && x < Width - 70 && y > 60 && y < Height - 60 &&
                               (y % 24) < 8 && (x / 13) % 5 != 4;
                    int paper = 200 - 70 * x / Width;
                    page[y * Width + x] = (byte)(bed ? 28 : ink ? 70 : paper);
                }
            return page;
        }

        [Test]
        public void TheStepsFindTheBedAndCleanReportsThem()
        {
            using (var image = new PixwellImage())
            {
                image.SetPixels(Scan(), Width, Height, 1);
                int paper;
                int level = image.BorderLevel(out paper);
                Assert.That(level, Is.InRange(29, paper - 1));
                CleanReport report = image.Clean();
                Assert.AreEqual(level, report.BorderLevel);
                Assert.IsTrue(report.BedRemoved);
                Assert.AreEqual(paper, report.PaperLevel);
                Assert.AreEqual(image.Width, report.CroppedWidth);
                Assert.Less(image.Width, Width);
                Assert.AreEqual(1, image.Channels);
            }
        }

        [Test]
        public void BadArgumentsAreRefused()
        {
            using (var image = new PixwellImage())
            {
                image.SetPixels(Scan(), Width, Height, 1);
                Assert.Throws<ArgumentOutOfRangeException>(() => image.RemoveBed(256));
                Assert.Throws<ArgumentException>(() => image.Flatten(12));
                Assert.Throws<ArgumentException>(() => image.Clean(borderLevel: -2));
                Assert.Throws<ArgumentOutOfRangeException>(() => image.Clean(maxAngle: 50));
            }
        }

        [Test]
        public void CleanGivesTheToolsGrayPage()
        {
            TestSupport.Tool();
            string folder = TestSupport.NewFolder("pixwell-clean-");
            try
            {
                byte[] scan = Scan();
                string input = Path.Combine(folder, "in.bmp"), output = Path.Combine(folder, "out.bmp");
                TestSupport.WriteBmp(input, scan, Width, Height, 1);
                TestSupport.RunTool("clean " + input + " " + output + " --gray");
                int width = Width, height = Height;
                byte[] cleaned = PixwellConvert.Clean(scan, ref width, ref height, 1, gray: true);
                TestSupport.AssertBmpHolds(output, cleaned, width, height);
                int cleanedWidth = width, cleanedHeight = height;
                width = Width;
                height = Height;
                byte[] bits = PixwellConvert.Clean(scan, ref width, ref height, 1);
                Assert.AreEqual((width + 7) / 8 * height, bits.Length);
                Assert.AreEqual(cleanedWidth, width);
                Assert.AreEqual(cleanedHeight, height);
                // The 1 bit is the tool's default rule on the cleaned page.
                Assert.AreEqual(PixwellConvert.Binarize(cleaned, width, height, width, 1,
                                                        BinarizeMethod.Local), bits);
            }
            finally
            {
                Directory.Delete(folder, true);
            }
        }
    }
}
