using System;
using System.Diagnostics;
using System.IO;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    [TestFixture]
    public class BinarizeTests
    {
        [Test]
        public void ThresholdsGiveTheKnownBitsAndColorAgreesWithItsGray()
        {
            const int width = 256, height = 3;
            var gray = new byte[width * height];
            var color = new byte[width * height * 3];
            for (int i = 0; i < gray.Length; ++i)
            {
                gray[i] = (byte)(i % width);
                color[3 * i] = color[3 * i + 1] = color[3 * i + 2] = gray[i];
            }
            byte[] before = (byte[])gray.Clone();
            byte[] bits = PixwellConvert.Binarize(gray, width, height, width, 1,
                                                  BinarizeMethod.Threshold, threshold: 100);
            Assert.AreEqual(32 * height, bits.Length);
            for (int x = 0; x < width; ++x)
                Assert.AreEqual(x > 100, (bits[x / 8] & (0x80 >> (x % 8))) != 0, "x " + x);
            CollectionAssert.AreEqual(before, gray, "the source is only read");
            foreach (BinarizeMethod method in new[] { BinarizeMethod.Otsu, BinarizeMethod.Adaptive,
                                                      BinarizeMethod.Local, BinarizeMethod.Diffusion })
            {
                CollectionAssert.AreEqual(
                    PixwellConvert.Binarize(gray, width, height, width, 1, method, window: 9),
                    PixwellConvert.Binarize(color, width, height, width * 3, 3, method, window: 9),
                    method.ToString());
            }
        }

        // Strokes every 12 columns on paper whose light falls from 230 to 90:
        // a threshold for the whole page loses one side or the other.
        private static byte[] LitPage(int width, int height)
        {
            var color = new byte[width * height * 3];
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    int paper = 230 - 140 * x / width;
                    byte value = (byte)(x % 12 == 5 || x % 12 == 6 ? paper / 3 : paper);
                    for (int c = 0; c < 3; ++c) color[(y * width + x) * 3 + c] = value;
                }
            return color;
        }

        [Test]
        public void TheDefaultIsTheAdaptiveThresholdOfThePixwellTool()
        {
            const int width = 120, height = 60;
            byte[] color = LitPage(width, height);
            byte[] bits = PixwellConvert.Binarize(color, width, height, width * 3, 3);
            CollectionAssert.AreEqual(
                PixwellConvert.Binarize(color, width, height, width * 3, 3, BinarizeMethod.Adaptive,
                                        window: 61, strength: 0.2f, dynamicRange: 0), bits);
            for (int x = 0; x < width; ++x)
                Assert.AreEqual(x % 12 != 5 && x % 12 != 6,
                                (bits[x / 8] & (0x80 >> (x % 8))) != 0, "x " + x);

            string tool = Environment.GetEnvironmentVariable("PIXWELL_TOOL");
            if (string.IsNullOrEmpty(tool)) Assert.Ignore("PIXWELL_TOOL is not set");
            string folder = Path.Combine(Path.GetTempPath(), "pixwell-dotnet-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                // A top-down 24-bit file: the tool keeps its row order in the 1-bit file.
                int rowLength = width * 3;
                var file = new byte[54 + rowLength * height];
                file[0] = (byte)'B';
                file[1] = (byte)'M';
                BitConverter.GetBytes(file.Length).CopyTo(file, 2);
                BitConverter.GetBytes(54).CopyTo(file, 10);
                BitConverter.GetBytes(40).CopyTo(file, 14);
                BitConverter.GetBytes(width).CopyTo(file, 18);
                BitConverter.GetBytes(-height).CopyTo(file, 22);
                BitConverter.GetBytes((short)1).CopyTo(file, 26);
                BitConverter.GetBytes((short)24).CopyTo(file, 28);
                color.CopyTo(file, 54);
                string input = Path.Combine(folder, "in.bmp"), output = Path.Combine(folder, "out.bmp");
                File.WriteAllBytes(input, file);
                var start = new ProcessStartInfo(tool, "bilevel " + input + " " + output);
                start.UseShellExecute = false;
                start.RedirectStandardOutput = true;
                using (Process process = Process.Start(start))
                {
                    process.StandardOutput.ReadToEnd();
                    process.WaitForExit();
                    Assert.AreEqual(0, process.ExitCode);
                }
                byte[] written = File.ReadAllBytes(output);
                int offset = BitConverter.ToInt32(written, 10), used = (width + 7) / 8;
                for (int y = 0; y < height; ++y)
                    for (int i = 0; i < used; ++i)
                        Assert.AreEqual(bits[y * used + i], written[offset + y * ((used + 3) / 4 * 4) + i],
                                        "row " + y + " byte " + i);
            }
            finally
            {
                Directory.Delete(folder, true);
            }
        }

        [Test]
        public void BadParametersThrowBeforeTheLibraryIsCalled()
        {
            var gray = new byte[16];
            Assert.Throws<ArgumentOutOfRangeException>(() => PixwellConvert.Binarize(
                gray, 4, 4, 4, 1, BinarizeMethod.Threshold, threshold: 256));
            Assert.Throws<ArgumentOutOfRangeException>(() => PixwellConvert.Binarize(
                gray, 4, 4, 4, 1, BinarizeMethod.Adaptive, window: 4));
            Assert.Throws<ArgumentOutOfRangeException>(() => PixwellConvert.Binarize(
                gray, 4, 4, 4, 1, BinarizeMethod.Adaptive, strength: float.NaN));
            Assert.Throws<ArgumentOutOfRangeException>(() => PixwellConvert.Binarize(
                gray, 4, 4, 4, 1, (BinarizeMethod)7));
            Assert.Throws<ArgumentException>(() => PixwellConvert.Binarize(
                gray, 4, 4, 4, 2, BinarizeMethod.Otsu));
        }
    }
}
