using System;
using System.IO;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    // Files through the tool's own file library: what .NET reads, processes
    // and writes must be the tool's bytes for the same file and steps.
    [TestFixture]
    public class PixwellFileTests
    {
        private string folder;

        [SetUp]
        public void MakeFolder()
        {
            if (!PixwellFile.Available) Assert.Ignore("the Pixwell file library is not on the library path");
            folder = TestSupport.NewFolder("pixwell-files-");
        }

        [TearDown]
        public void RemoveFolder()
        {
            if (folder != null) Directory.Delete(folder, true);
        }

        // A bottom-up 4-bit file: a palette the library's own reader cannot apply.
        private static byte[] FourBitFile(int width, int height)
        {
            int rowLength = ((width * 4 + 31) / 32) * 4;
            var file = new byte[54 + 64 + rowLength * height];
            file[0] = (byte)'B';
            file[1] = (byte)'M';
            BitConverter.GetBytes(file.Length).CopyTo(file, 2);
            BitConverter.GetBytes(54 + 64).CopyTo(file, 10);
            BitConverter.GetBytes(40).CopyTo(file, 14);
            BitConverter.GetBytes(width).CopyTo(file, 18);
            BitConverter.GetBytes(height).CopyTo(file, 22);
            BitConverter.GetBytes((short)1).CopyTo(file, 26);
            BitConverter.GetBytes((short)4).CopyTo(file, 28);
            BitConverter.GetBytes(rowLength * height).CopyTo(file, 34);
            BitConverter.GetBytes(11811).CopyTo(file, 38);
            BitConverter.GetBytes(11811).CopyTo(file, 42);
            BitConverter.GetBytes(16).CopyTo(file, 46);
            for (int entry = 0; entry < 16; ++entry)
            {
                file[54 + 4 * entry] = (byte)(entry * 16);
                file[55 + 4 * entry] = (byte)(255 - entry * 9);
                file[56 + 4 * entry] = (byte)(entry * 5);
            }
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; x += 2)
                    file[118 + y * rowLength + x / 2] = (byte)(((x + y) % 16) << 4 | ((x * y + 3) % 16));
            return file;
        }

        [TestCase(".png", ".tif")]
        [TestCase(".tif", ".png")]
        [TestCase(".jpg", ".png")]
        [TestCase(".png", ".jpg")]
        [TestCase(".bmp", ".tif")]
        public void FilesReadProcessedAndWrittenAreTheToolsBytes(string input, string output)
        {
            string source = Path.Combine(folder, "four.bmp");
            File.WriteAllBytes(source, FourBitFile(45, 31));
            // The input of this format, written by the tool itself.
            string converted = Path.Combine(folder, "in" + input);
            TestSupport.RunTool("run " + source + " " + converted + " --sharpen --amount 0 --force");
            string theirs = Path.Combine(folder, "tool" + output);
            TestSupport.RunTool("run " + converted + " " + theirs + " --sharpen --amount 0.4");
            string ours = Path.Combine(folder, "ours" + output);
            using (PixwellImage image = PixwellFile.Load(converted))
            {
                image.Sharpen9(0.4f);
                PixwellFile.Save(image, ours, null, false);
            }
            CollectionAssert.AreEqual(File.ReadAllBytes(theirs), File.ReadAllBytes(ours), input + output);
        }

        [Test]
        public void AFourBitFileLoadsAsTheToolDecodesIt()
        {
            string source = Path.Combine(folder, "four.bmp");
            File.WriteAllBytes(source, FourBitFile(38, 27));
            string theirs = Path.Combine(folder, "tool.bmp");
            TestSupport.RunTool("run " + source + " " + theirs + " --sharpen --amount 0.3");
            using (PixwellImage image = PixwellFile.Load(source))
            {
                Assert.AreEqual(3, image.Channels);
                Assert.AreEqual(300, image.DpiX);
                image.Sharpen9(0.3f);
                CollectionAssert.AreEqual(File.ReadAllBytes(theirs), image.ToBmp());
            }
        }

        [Test]
        public void DamagedFilesAndExistingOutputsAreRefusedByName()
        {
            string source = Path.Combine(folder, "cut.png");
            TestSupport.RunTool("run " + WriteFourBit() + " " + source + " --sharpen --amount 0");
            byte[] whole = File.ReadAllBytes(source);
            byte[] cut = new byte[whole.Length / 2];
            Array.Copy(whole, cut, cut.Length);
            var error = Assert.Throws<FormatException>(() => PixwellFile.Load(cut, "cut.png"));
            StringAssert.StartsWith("cut.png: ", error.Message);
            using (PixwellImage image = PixwellFile.Load(source))
            {
                string kept = Path.Combine(folder, "kept.png");
                File.WriteAllBytes(kept, new byte[] { 1, 2, 3 });
                Assert.Throws<IOException>(() => PixwellFile.Save(image, kept, null, false));
                CollectionAssert.AreEqual(new byte[] { 1, 2, 3 }, File.ReadAllBytes(kept));
                PixwellFile.Save(image, kept, "tiff", true);
                Assert.AreEqual((byte)'I', File.ReadAllBytes(kept)[0]);
            }
        }

        [Test]
        public void BytesMadeElsewhereAreWrittenByTheToolsRules()
        {
            using (PixwellImage image = PixwellFile.Load(WriteFourBit()))
            {
                byte[] bmp = image.ToBmp();
                string target = Path.Combine(folder, "out.bmp");
                PixwellFile.WriteBytes(target, bmp, false);
                CollectionAssert.AreEqual(bmp, File.ReadAllBytes(target));
                var error = Assert.Throws<IOException>(
                    () => PixwellFile.WriteBytes(target, new byte[] { 1 }, false));
                StringAssert.Contains("already exists", error.Message);
                CollectionAssert.AreEqual(bmp, File.ReadAllBytes(target));
                PixwellFile.WriteBytes(target, new byte[] { 1 }, true);
                CollectionAssert.AreEqual(new byte[] { 1 }, File.ReadAllBytes(target));
                Assert.Throws<IOException>(() => PixwellFile.WriteBytes(folder, bmp, true));
            }
        }

        private string WriteFourBit()
        {
            string path = Path.Combine(folder, "source.bmp");
            File.WriteAllBytes(path, FourBitFile(20, 16));
            return path;
        }
    }
}
