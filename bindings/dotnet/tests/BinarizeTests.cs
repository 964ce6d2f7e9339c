using System;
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
                                                      BinarizeMethod.Diffusion })
            {
                CollectionAssert.AreEqual(
                    PixwellConvert.Binarize(gray, width, height, width, 1, method, window: 9),
                    PixwellConvert.Binarize(color, width, height, width * 3, 3, method, window: 9),
                    method.ToString());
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
