using System;
using System.Collections.Generic;
using System.IO;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    // 1-bit files and files of many pages: PixwellFile.Save with bits and
    // SaveAll, the tool's bytes for the same pages; a 1-bit JPEG refused;
    // messages in this binding's terms.
    [TestFixture]
    public class SaveTests
    {
        private const int Width = 300, Height = 380;
        private string folder;

        [SetUp]
        public void MakeFolder()
        {
            if (!PixwellFile.Available) Assert.Ignore("the Pixwell file library is not on the library path");
            folder = TestSupport.NewFolder("pixwell-save-");
        }

        [TearDown]
        public void RemoveFolder()
        {
            if (folder != null) Directory.Delete(folder, true);
        }

        // Word-like bars on paper dimmer to the right, on a dark bed, in color.
        private static PixwellImage Scan(int seed)
        {
            var random = new Random(seed);
            var page = new byte[Width * Height * 3];
            for (int y = 0; y < Height; ++y)
                for (int x = 0; x < Width; ++x)
                {
                    bool bed = x < 20 + y / 50 || y < 18 || x >= Width - 20;
                    bool ink = x > 50 && x < Width - 50 && y > 40 && y < Height - 40 &&
                               (y + seed) % 22 < 8 && (x / 11 + seed) % 5 != 4;
                    int level = bed ? 30 : ink ? 75 : 205 - 60 * x / Width;
                    level += random.Next(-6, 7);
                    for (int c = 0; c < 3; ++c) page[(y * Width + x) * 3 + c] = (byte)(level - 4 * c);
                }
            var image = new PixwellImage();
            image.SetPixels(page, Width, Height, 3);
            return image;
        }

        private string ScanFile(string name, int seed)
        {
            string path = Path.Combine(folder, name);
            using (PixwellImage image = Scan(seed)) PixwellFile.Save(image, path, null, false);
            return path;
        }

        [TestCase(".bmp")]
        [TestCase(".png")]
        [TestCase(".tif")]
        [TestCase(".pdf")]
        public void OneBitIsTheFileOfTheToolsBilevelStep(string extension)
        {
            string source = ScanFile("scan.png", 1);
            string theirs = Path.Combine(folder, "tool" + extension);
            TestSupport.RunTool("run " + source + " " + theirs + " --bilevel");
            string ours = Path.Combine(folder, "ours" + extension);
            using (PixwellImage image = PixwellFile.Load(source))
            {
                Assert.AreEqual(BinarizeMethod.Adaptive, image.BilevelMethod);
                PixwellFile.Save(image, ours, 1);
            }
            CollectionAssert.AreEqual(File.ReadAllBytes(theirs), File.ReadAllBytes(ours), extension);
        }

        [Test]
        public void ACleanedPageSavedAtOneBitIsWhatPixwellCleanWrites()
        {
            string source = ScanFile("scan.png", 2);
            string theirs = Path.Combine(folder, "tool.tif");
            TestSupport.RunTool("clean " + source + " " + theirs);
            string ours = Path.Combine(folder, "ours.tif");
            using (PixwellImage image = PixwellFile.Load(source))
            {
                image.Clean();
                Assert.AreEqual(BinarizeMethod.Local, image.BilevelMethod);
                PixwellFile.Save(image, ours, 1);
            }
            CollectionAssert.AreEqual(File.ReadAllBytes(theirs), File.ReadAllBytes(ours));
        }

        [TestCase(".pdf")]
        [TestCase(".tif")]
        public void SaveAllWritesThePagesTheToolWritesFromAMultiPageFile(string extension)
        {
            var pages = new List<PixwellImage> { Scan(3), Scan(4), Scan(5) };
            try
            {
                string source = Path.Combine(folder, "scans.tif");
                PixwellFile.SaveAll(source, pages);
                string theirs = Path.Combine(folder, "tool" + extension);
                TestSupport.RunTool("run " + source + " " + theirs + " --bilevel");
                string ours = Path.Combine(folder, "book" + extension);
                PixwellFile.SaveAll(ours, pages, 1);
                CollectionAssert.AreEqual(File.ReadAllBytes(theirs), File.ReadAllBytes(ours));
            }
            finally
            {
                foreach (PixwellImage page in pages) page.Dispose();
            }
        }

        private static IEnumerable<PixwellImage> OneAtATime(PixwellImage image, int count)
        {
            for (int index = 0; index < count; ++index) yield return image;
        }

        [Test]
        public void AOneBitJpegAndManyPagesOfAOnePageFormatAreRefusedBeforeAnyWork()
        {
            using (PixwellImage image = Scan(6))
            {
                var jpeg = Assert.Throws<ArgumentException>(
                    () => PixwellFile.Save(image, Path.Combine(folder, "page.jpg"), 1));
                StringAssert.Contains("not written as JPEG", jpeg.Message);
                Assert.Throws<ArgumentException>(
                    () => PixwellFile.Save(image, Path.Combine(folder, "page.png"), 1, "jpeg"));
                Assert.Throws<ArgumentException>(
                    () => PixwellFile.SaveAll(Path.Combine(folder, "two.png"),
                                              new[] { image, image }));
                // Counted only as they come: the writer refuses the second.
                Assert.Throws<ArgumentException>(
                    () => PixwellFile.SaveAll(Path.Combine(folder, "two.png"), OneAtATime(image, 2)));
                Assert.Throws<ArgumentOutOfRangeException>(
                    () => PixwellFile.Save(image, Path.Combine(folder, "page.png"), 2));
                Assert.Throws<ArgumentException>(
                    () => PixwellFile.Save(image, Path.Combine(folder, "page.png"), 8, null, false,
                                           BinarizeMethod.Otsu));
            }
            CollectionAssert.IsEmpty(Directory.GetFiles(folder));
        }

        // The file library words its hints for the tool's command line; a
        // .NET caller has arguments, not options.
        [Test]
        public void MessagesNameThisBindingsArgumentsNotTheToolsOptions()
        {
            using (PixwellImage image = Scan(7))
            {
                string kept = Path.Combine(folder, "kept.png");
                File.WriteAllBytes(kept, new byte[] { 1 });
                var messages = new List<string>();
                var exists = Assert.Throws<IOException>(() => PixwellFile.Save(image, kept, null, false));
                StringAssert.Contains("overwrite: true", exists.Message);
                messages.Add(exists.Message);
                messages.Add(Assert.Throws<IOException>(
                    () => PixwellFile.WriteBytes(kept, new byte[] { 2 }, false)).Message);
                messages.Add(Assert.Throws<ArgumentException>(
                    () => PixwellFile.Save(image, kept, "gif", true)).Message);
                messages.Add(Assert.Throws<ArgumentException>(
                    () => PixwellFile.Save(image, Path.Combine(folder, "page.gif"), null, true)).Message);
                messages.Add(Assert.Throws<ArgumentException>(
                    () => PixwellFile.SaveAll(Path.Combine(folder, "two.bmp"), OneAtATime(image, 2))).Message);
                foreach (string message in messages)
                    StringAssert.DoesNotContain("--", message);
                CollectionAssert.AreEqual(new byte[] { 1 }, File.ReadAllBytes(kept));
            }
        }
    }
}
