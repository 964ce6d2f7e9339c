using System;
using System.Diagnostics;
using System.Globalization;
using System.IO;
using System.Threading;
using NUnit.Framework;
using Pixwell;

namespace Pixwell.Tests
{
    [TestFixture]
    public class PixwellTests
    {
        private static byte[] Noise(int length, int seed)
        {
            var random = new Random(seed);
            var bytes = new byte[length];
            random.NextBytes(bytes);
            return bytes;
        }

        // A noisy page with a black margin, blue-green-red, top row first.
        private static byte[] Page(int width, int height, int seed)
        {
            byte[] noise = Noise(width * height * 3, seed);
            var page = new byte[noise.Length];
            for (int y = 4; y < height - 3; ++y)
                Array.Copy(noise, (y * width + 5) * 3, page, (y * width + 5) * 3, (width - 9) * 3);
            return page;
        }

        // A 24-bit file, bottom-up unless topDown, rows given top first.
        private static byte[] BmpFile(byte[] pixels, int width, int height, bool topDown,
                                      int pelsX = 0, int pelsY = 0)
        {
            int rowLength = (width * 3 + 3) / 4 * 4;
            var file = new byte[54 + rowLength * height];
            file[0] = (byte)'B';
            file[1] = (byte)'M';
            BitConverter.GetBytes(file.Length).CopyTo(file, 2);
            BitConverter.GetBytes(54).CopyTo(file, 10);
            BitConverter.GetBytes(40).CopyTo(file, 14);
            BitConverter.GetBytes(width).CopyTo(file, 18);
            BitConverter.GetBytes(topDown ? -height : height).CopyTo(file, 22);
            BitConverter.GetBytes((short)1).CopyTo(file, 26);
            BitConverter.GetBytes((short)24).CopyTo(file, 28);
            BitConverter.GetBytes(rowLength * height).CopyTo(file, 34);
            BitConverter.GetBytes(pelsX).CopyTo(file, 38);
            BitConverter.GetBytes(pelsY).CopyTo(file, 42);
            for (int y = 0; y < height; ++y)
            {
                int stored = topDown ? y : height - 1 - y;
                Array.Copy(pixels, y * width * 3, file, 54 + stored * rowLength, width * 3);
            }
            return file;
        }

        [Test]
        public void RoundTripThroughEveryFunction()
        {
            const int width = 43, height = 29;
            byte[] pixels = Noise(width * height * 3, 1);
            using (var image = new PixwellImage())
            {
                image.SetPixels(pixels, width, height, 3);
                Assert.AreEqual(width, image.Width);
                Assert.AreEqual(height, image.Height);
                Assert.AreEqual(0, image.DpiX);
                Assert.AreEqual(0, image.DpiY);
                CollectionAssert.AreEqual(pixels, image.GetPixels());
                using (var again = new PixwellImage())
                {
                    again.LoadBmp(image.ToBmp());
                    CollectionAssert.AreEqual(pixels, again.GetPixels());
                }
                image.Resample(width / 2f, height / 2f, width, height, 0f, 1f, ResampleMethod.WindowCopy);
                image.Sharpen5(0f);
                image.Sharpen9(0f);
                CollectionAssert.AreEqual(pixels, image.GetPixels());
                image.Resample(11.5, 0.8, ResampleMethod.Bilinear);
                image.Sharpen5(0.3f);
                image.Sharpen9(0.3f);
                image.RemoveBlackMargin();
                Assert.AreEqual(0, image.Width % 4);
                Assert.Greater(image.Width, 0);
                Assert.Greater(image.GetSharpness(), 0);
            }
            byte[] gray = PixwellConvert.ToGray(pixels, width, height, width * 3);
            for (int i = 0; i < width * height; ++i)
                Assert.AreEqual((pixels[3 * i] + pixels[3 * i + 1] + pixels[3 * i + 2]) / 3, gray[i]);
            byte[] grayBefore = (byte[])gray.Clone();
            byte[] bits = PixwellConvert.GrayToBilevel(gray, width, height, width);
            CollectionAssert.AreEqual(grayBefore, gray);
            Assert.AreEqual(height * 6, bits.Length);
            CollectionAssert.AreEqual(bits, PixwellConvert.ToBilevel(pixels, width, height, width * 3));
        }

        [TestCase(false)]
        [TestCase(true)]
        public void BmpFilesLoadTheRightWayUpAndWriteBlueFirst(bool topDown)
        {
            const int width = 22, height = 13;
            byte[] pixels = Page(width, height, 2);
            using (var image = new PixwellImage())
            {
                image.LoadBmp(BmpFile(pixels, width, height, topDown));
                CollectionAssert.AreEqual(pixels, image.GetPixels());
                CollectionAssert.AreEqual(BmpFile(pixels, width, height, true), image.ToBmp());
            }
        }

        [Test]
        public void NegativeStrideLoadsRowsUpwards()
        {
            const int width = 9, height = 7, stride = 32;
            byte[] rows = Noise(stride * height, 3);
            using (var image = new PixwellImage())
            {
                image.SetPixels(rows, width, height, -stride, 3, (height - 1) * stride);
                byte[] got = image.GetPixels();
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width * 3; ++x)
                        Assert.AreEqual(rows[(height - 1 - y) * stride + x], got[y * width * 3 + x]);
            }
        }

        public static readonly object[] Failures =
        {
            new object[] { "not a BMP file", typeof(FormatException) },
            new object[] { "compressed file", typeof(NotSupportedException) },
            new object[] { "zero scale", typeof(ArgumentException) },
            new object[] { "trim without a picture", typeof(ArgumentException) },
            new object[] { "rows outside the array", typeof(ArgumentException) },
            new object[] { "disposed", typeof(ObjectDisposedException) },
        };

        [TestCaseSource("Failures")]
        public void FailuresRaiseWhatHappened(string failure, Type expected)
        {
            var image = new PixwellImage();
            byte[] compressed = BmpFile(new byte[48], 4, 4, false);
            compressed[30] = 1;
            TestDelegate call;
            switch (failure)
            {
                case "not a BMP file": call = () => image.LoadBmp(new byte[80]); break;
                case "compressed file": call = () => image.LoadBmp(compressed); break;
                case "zero scale":
                    image.SetPixels(new byte[48], 4, 4, 3);
                    call = () => image.Resample(0.1, 0.0, ResampleMethod.Cubic);
                    break;
                case "trim without a picture": call = () => image.RemoveBlackMargin(); break;
                case "rows outside the array": call = () => image.SetPixels(new byte[47], 4, 4, 3); break;
                default:
                    image.Dispose();
                    call = () => image.Sharpen9(0.5f);
                    break;
            }
            Assert.Throws(expected, call);
            image.Dispose();
        }

        [Test]
        public void ThreadsWritingAndMeasuringAtOnceGetTheSequentialResults()
        {
            Func<int, string> work = seed =>
            {
                using (var image = new PixwellImage())
                {
                    image.SetPixels(Page(60 + seed, 40 + seed, seed), 60 + seed, 40 + seed, 3);
                    image.Resample(3.0, 1.0, ResampleMethod.Cubic);
                    return Convert.ToBase64String(image.ToBmp()) + image.GetSharpness();
                }
            };
            var expected = new string[24];
            for (int i = 0; i < expected.Length; ++i) expected[i] = work(i % 6);
            var results = new string[expected.Length];
            var threads = new Thread[expected.Length];
            for (int i = 0; i < threads.Length; ++i)
            {
                int slot = i;
                threads[i] = new Thread(() => { for (int round = 0; round < 4; ++round) results[slot] = work(slot % 6); });
                threads[i].Start();
            }
            foreach (Thread thread in threads) thread.Join();
            CollectionAssert.AreEqual(expected, results);
        }

        // The pixwell tool, a C++ host of the same library: its files and ours
        // must be the same bytes.
        [TestCase("resample", "--angle", "5.7deg")]
        [TestCase("sharpen", "--amount", "0.4")]
        [TestCase("trim", "", "")]
        public void ResultsEqualTheToolsOnTheSameFile(string command, string option, string value)
        {
            string tool = Environment.GetEnvironmentVariable("PIXWELL_TOOL");
            if (string.IsNullOrEmpty(tool)) Assert.Ignore("PIXWELL_TOOL is not set");
            string folder = Path.Combine(Path.GetTempPath(), "pixwell-dotnet-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                const int width = 61, height = 45;
                byte[] file = BmpFile(Page(width, height, 5), width, height, false);
                string input = Path.Combine(folder, "in.bmp"), output = Path.Combine(folder, "out.bmp");
                File.WriteAllBytes(input, file);
                var start = new ProcessStartInfo(tool, command + " " + input + " " + output + " " + option + " " + value);
                start.UseShellExecute = false;
                start.RedirectStandardOutput = true;
                using (Process process = Process.Start(start))
                {
                    process.StandardOutput.ReadToEnd();
                    process.WaitForExit();
                    Assert.AreEqual(0, process.ExitCode);
                }
                using (var image = new PixwellImage())
                {
                    image.LoadBmp(file);
                    if (command == "resample") image.Resample(5.7, 1.0, ResampleMethod.Cubic);
                    if (command == "sharpen") image.Sharpen9(0.4f);
                    if (command == "trim") image.RemoveBlackMargin();
                    CollectionAssert.AreEqual(File.ReadAllBytes(output), image.ToBmp());
                }
            }
            finally
            {
                Directory.Delete(folder, true);
            }
        }
    
        // What the pixwell tool writes for this file with these arguments.
        private static byte[] ToolOutput(byte[] file, string arguments)
        {
            string tool = Environment.GetEnvironmentVariable("PIXWELL_TOOL");
            if (string.IsNullOrEmpty(tool)) Assert.Ignore("PIXWELL_TOOL is not set");
            string folder = Path.Combine(Path.GetTempPath(), "pixwell-dotnet-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                string input = Path.Combine(folder, "in.bmp"), output = Path.Combine(folder, "out.bmp");
                File.WriteAllBytes(input, file);
                var start = new ProcessStartInfo(tool, "resample " + input + " " + output + " " + arguments);
                start.UseShellExecute = false;
                start.RedirectStandardOutput = true;
                using (Process process = Process.Start(start))
                {
                    process.StandardOutput.ReadToEnd();
                    process.WaitForExit();
                    Assert.AreEqual(0, process.ExitCode, arguments);
                }
                return File.ReadAllBytes(output);
            }
            finally
            {
                Directory.Delete(folder, true);
            }
        }

        private static readonly string[] MethodNames = { "copy", "nearest", "bilinear", "quadratic", "cubic" };

        // Without a turn the default window is the one the kernel fills; with
        // one, the whole turned picture. Both as the tool chooses them.
        [TestCase(0.0, 2.0, ResampleMethod.Nearest)]
        [TestCase(0.0, 2.0, ResampleMethod.Bilinear)]
        [TestCase(0.0, 2.0, ResampleMethod.Quadratic)]
        [TestCase(0.0, 2.0, ResampleMethod.Cubic)]
        [TestCase(0.0, 1.5, ResampleMethod.Nearest)]
        [TestCase(0.0, 1.5, ResampleMethod.Bilinear)]
        [TestCase(0.0, 1.5, ResampleMethod.Quadratic)]
        [TestCase(0.0, 1.5, ResampleMethod.Cubic)]
        [TestCase(0.0, 0.6, ResampleMethod.Cubic)]
        [TestCase(0.0, 2.0, ResampleMethod.WindowCopy)]
        [TestCase(3.0, 2.0, ResampleMethod.Bilinear)]
        public void DefaultWindowsEqualTheTools(double angle, double scale, ResampleMethod method)
        {
            foreach (int size in new[] { 2, 5, 61 })
            {
                int width = size, height = size * 3 / 4 + 1;
                byte[] file = BmpFile(Page(width, height, 8), width, height, false);
                string arguments = string.Format(CultureInfo.InvariantCulture,
                    "--angle {0:R}deg --scale {1:R} --method {2}", angle, scale, MethodNames[(int)method + 1]);
                byte[] expected = ToolOutput(file, arguments);
                using (var image = new PixwellImage())
                {
                    image.LoadBmp(file);
                    image.Resample(angle, scale, method);
                    CollectionAssert.AreEqual(expected, image.ToBmp(), size + ": " + arguments);
                }
            }
        }

        [TestCase(ResampleMethod.Nearest)]
        [TestCase(ResampleMethod.Bilinear)]
        [TestCase(ResampleMethod.Quadratic)]
        [TestCase(ResampleMethod.Cubic)]
        public void ScalingUpLeavesNoBlackFrame(ResampleMethod method)
        {
            var white = new byte[37 * 23];
            for (int i = 0; i < white.Length; ++i) white[i] = 255;
            using (var image = new PixwellImage())
            {
                image.SetPixels(white, 37, 23, 1);
                image.Resample(0.0, 2.0, method);
                Assert.Greater(image.Width, 60);
                foreach (byte level in image.GetPixels()) Assert.AreEqual(255, level);
            }
        }

        // Exact pels per metre when both are stated, as the tool writes them;
        // otherwise what the library makes of the fields.
        [TestCase(3780, 3780)]
        [TestCase(11811, 11811)]
        [TestCase(3780, 2835)]
        [TestCase(3780, 0)]
        [TestCase(-3780, -3780)]
        public void StatedResolutionsAreWrittenAsTheToolWritesThem(int pelsX, int pelsY)
        {
            const int width = 30, height = 22;
            byte[] file = BmpFile(Page(width, height, 9), width, height, false, pelsX, pelsY);
            byte[] expected = ToolOutput(file, "--angle 1.2deg");
            using (var image = new PixwellImage())
            {
                image.LoadBmp(file);
                image.Resample(1.2, 1.0, ResampleMethod.Cubic);
                byte[] ours = image.ToBmp();
                CollectionAssert.AreEqual(expected, ours);
                if (pelsX > 0 && pelsY > 0)
                {
                    Assert.AreEqual(pelsX, BitConverter.ToInt32(ours, 38));
                    Assert.AreEqual(pelsY, BitConverter.ToInt32(ours, 42));
                }
            }
        }

        // Depths the library's reader cannot take whole are refused at load,
        // and the picture loaded before stays.
        [TestCase(1)]
        [TestCase(4)]
        [TestCase(16)]
        public void DepthsWithoutWholeBytesAreRefusedAtLoad(int depth)
        {
            byte[] file = BmpFile(new byte[8 * 8 * 3], 8, 8, false);
            BitConverter.GetBytes((short)depth).CopyTo(file, 28);
            using (var image = new PixwellImage())
            {
                byte[] before = Page(12, 9, 3);
                image.SetPixels(before, 12, 9, 3);
                var error = Assert.Throws<NotSupportedException>(() => image.LoadBmp(file));
                StringAssert.Contains(depth + "-bit", error.Message);
                Assert.AreEqual(3, image.Channels);
                CollectionAssert.AreEqual(before, image.GetPixels());
            }
        }

        // Rounded as the tool reports it, not truncated as the library keeps it.
        [TestCase(11811, 300)]
        [TestCase(3780, 96)]
        [TestCase(2835, 72)]
        [TestCase(23622, 600)]
        public void DotsPerInchAreTheFilesRounded(int pels, int dpi)
        {
            byte[] file = BmpFile(Page(8, 6, 1), 8, 6, false, pels, pels);
            using (var image = new PixwellImage())
            {
                image.LoadBmp(file);
                Assert.AreEqual(dpi, image.DpiX);
                Assert.AreEqual(dpi, image.DpiY);
            }
        }

        [TestCase(float.NaN, 10f, 0f)]
        [TestCase(10f, float.NaN, 0f)]
        [TestCase(10f, 10f, float.NaN)]
        [TestCase(float.PositiveInfinity, 10f, 0f)]
        public void ANonFiniteWindowIsRefusedAsPythonRefusesIt(float windowWidth, float windowHeight,
                                                               float angle)
        {
            using (var image = new PixwellImage())
            {
                image.SetPixels(Page(20, 20, 2), 20, 20, 3);
                Assert.Throws<ArgumentException>(
                    () => image.GetSharpness(10f, 10f, windowWidth, windowHeight, angle));
            }
        }

        // A light page of 28 x 25 at (5, 3) inside a dark gray frame.
        private static byte[] DarkFramedGray(int width, int height, byte dark)
        {
            var rows = new byte[width * height];
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    rows[y * width + x] = x >= 5 && x < 33 && y >= 3 && y < 28 ? (byte)210 : dark;
            return rows;
        }

        [Test]
        public void DarkMarginsAreFoundAndCroppedByTolerance()
        {
            using (var image = new PixwellImage())
            {
                image.SetPixels(DarkFramedGray(40, 30, 45), 40, 30, 1);
                int left, top, width, height;
                Assert.IsTrue(image.FindContentBox(128, out left, out top, out width, out height));
                Assert.AreEqual(new[] { 5, 3, 28, 25 }, new[] { left, top, width, height });
                Assert.Throws<ArgumentException>(() => image.FindContentBox(256, out left, out top,
                                                                            out width, out height));
                Assert.IsTrue(image.RemoveMargin(128));
                Assert.AreEqual(28, image.Width);
                Assert.AreEqual(25, image.Height);
                foreach (byte value in image.GetPixels()) Assert.AreEqual(210, value);
            }
            using (var image = new PixwellImage())
            {
                image.SetPixels(DarkFramedGray(40, 30, 0), 40, 30, 1);
                Assert.IsTrue(image.RemoveMargin());  // the black-margin removal: multiples of 4
                Assert.AreEqual(28, image.Width);
                Assert.AreEqual(24, image.Height);
                image.SetPixels(new byte[12 * 10], 12, 10, 1);
                Assert.IsFalse(image.RemoveMargin(128));  // border everywhere: kept
                Assert.AreEqual(12, image.Width);
            }
        }
    }
}
