using System;
using System.Diagnostics;
using System.IO;
using NUnit.Framework;

namespace Pixwell.Tests
{
    // What the tests that compare with the pixwell tool share: the tool of
    // this run, a scratch folder and BMP files.
    internal static class TestSupport
    {
        // The tool's path; a test is ignored where PIXWELL_TOOL is not set.
        public static string Tool()
        {
            string tool = Environment.GetEnvironmentVariable("PIXWELL_TOOL");
            if (string.IsNullOrEmpty(tool)) Assert.Ignore("PIXWELL_TOOL is not set");
            return tool;
        }

        // A new empty folder in the temp folder; the caller deletes it.
        public static string NewFolder(string prefix)
        {
            string folder = Path.Combine(Path.GetTempPath(), prefix + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            return folder;
        }

        // The pixels as a BMP file, written by this binding.
        public static void WriteBmp(string path, byte[] pixels, int width, int height, int bytesPerPixel)
        {
            using (var image = new PixwellImage())
            {
                image.SetPixels(pixels, width, height, bytesPerPixel);
                File.WriteAllBytes(path, image.ToBmp());
            }
        }

        // The BMP file at `path` holds exactly these pixels at this size.
        public static void AssertBmpHolds(string path, byte[] pixels, int width, int height)
        {
            using (var written = new PixwellImage())
            {
                written.LoadBmp(File.ReadAllBytes(path));
                Assert.AreEqual(width, written.Width);
                Assert.AreEqual(height, written.Height);
                Assert.AreEqual(pixels, written.GetPixels());
            }
        }

        // Runs the tool, which must succeed; its standard output is returned.
        public static string RunTool(string arguments)
        {
            var start = new ProcessStartInfo(Tool(), arguments);
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            start.RedirectStandardError = true;
            using (Process process = Process.Start(start))
            {
                string output = process.StandardOutput.ReadToEnd();
                string errors = process.StandardError.ReadToEnd();
                process.WaitForExit();
                Assert.AreEqual(0, process.ExitCode, arguments + ": " + errors);
                return output;
            }
        }
    }
}
