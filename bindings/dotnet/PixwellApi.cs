// P/Invoke declarations of the sixteen functions of PixwellAPI.h. Every
// function is cdecl; every argument is a blittable type (int, uint, float,
// IntPtr), so nothing is copied or converted on the way.
using System;
using System.Runtime.InteropServices;

namespace Pixwell
{
    /// <summary>Owns one image object; released by DestroyPixwell.</summary>
    public sealed class PixwellHandle : SafeHandle
    {
        public PixwellHandle() : base(IntPtr.Zero, true) { }

        public override bool IsInvalid
        {
            get { return handle == IntPtr.Zero; }
        }

        protected override bool ReleaseHandle()
        {
            PixwellApi.DestroyPixwell(handle);
            return true;
        }
    }

    public static partial class PixwellApi
    {
        /// <summary>PixwellAPI.dll on Windows; libPixwellAPI.so elsewhere (found on
        /// the library path, or mapped with a dllmap entry on mono).</summary>
        public const string LibraryName = "PixwellAPI";

        public const int E_INVALIDARG = unchecked((int)0x80070057);
        public const int E_OUTOFMEMORY = unchecked((int)0x8007000E);

        public const int PIXWELL_WINDOW_COPY = -1;
        public const int PIXWELL_NEAREST = 0;
        public const int PIXWELL_BILINEAR = 1;
        public const int PIXWELL_QUADRATIC = 2;
        public const int PIXWELL_CUBIC = 3;

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern PixwellHandle CreatePixwell();

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern void DestroyPixwell(IntPtr image);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int SetBitmap(PixwellHandle image, int width, int height, int stride,
                                           int bytesPerPixel, IntPtr pixels);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int GetBitmap(PixwellHandle image, out int widthOut, out int heightOut,
                                           int stride, int bytesPerPixel, IntPtr pixels);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int GetBitmapInfo(PixwellHandle image, out int widthOut,
                                               out int heightOut);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int GetBitmapInfoDpi(PixwellHandle image, out int dpiXOut,
                                                  out int dpiYOut);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int SetBitmapImage(PixwellHandle image, IntPtr bmpData, int bmpSize);

        /// <summary>Not to be overlapped with another GetBitmapImage call, even on
        /// another object: the managed Image class serialises it.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int GetBitmapImage(PixwellHandle image, ref uint bmpBufferSize,
                                                IntPtr bmpBuffer);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Resample(PixwellHandle image, float centerX, float centerY,
                                          float windowWidth, float windowHeight, float angle,
                                          float scale, int method);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int RemoveBlackMargin(PixwellHandle image);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Sharpen5(PixwellHandle image, float amount);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int Sharpen9(PixwellHandle image, float amount);

        /// <summary>Not to be overlapped with another GetSharpness call, even on
        /// another object: the managed Image class serialises it.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int GetSharpness(PixwellHandle image, float centerX, float centerY,
                                              float windowWidth, float windowHeight, float angle,
                                              out int sharpness);

        /// <summary>The result block belongs to the caller: ReleaseBlock.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr ConvertBmp24bpp_to_8bpp(int width, int height, int stride,
                                                            int bytesPerPixel, IntPtr pixels);

        /// <summary>The source rows are the accumulator and are changed.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr ConvertBmp8bpp_to_1bpp(int width, int height, int stride,
                                                           int bytesPerPixel, IntPtr pixels);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr ConvertBmp24bpp_to_1bpp(int width, int height, int stride,
                                                            int bytesPerPixel, IntPtr pixels);

        // Extension exports (ordinals 17 and up).

        /// <summary>maxAngle and angle in radians; angle has Resample's sign.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int MeasureSkew(PixwellHandle image, float maxAngle, out float angle,
                                             out int confidence);

        /// <summary>The clockwise quarter turn in degrees that makes the page
        /// upright and a 0..1000 confidence (0: nothing tells, the turn 0).</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int MeasureOrientation(PixwellHandle image, out int turn,
                                                    out int confidence);

        /// <summary>0 with the box; 1 when every line is border (the box is then
        /// the whole picture).</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int FindContentBox(PixwellHandle image, int threshold, out int left,
                                                out int top, out int width, out int height);

        /// <summary>0, or 1 when every line is border (the picture is kept).</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int RemoveDarkMargin(PixwellHandle image, int threshold);

        /// <summary>The threshold binarizations (ordinals 20, 21).
        /// The source is only read; the block belongs to the caller: ReleaseBlock.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr BinarizeBmp8bpp_to_1bpp(int width, int height, int stride,
                                                            int bytesPerPixel, IntPtr pixels,
                                                            int method, int threshold, int window,
                                                            float strength);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr BinarizeBmp24bpp_to_1bpp(int width, int height, int stride,
                                                             int bytesPerPixel, IntPtr pixels,
                                                             int method, int threshold, int window,
                                                             float strength);

        /// <summary>Resample with fillValue (0..255) where Resample puts 0.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int ResampleFill(PixwellHandle image, float centerX, float centerY,
                                              float windowWidth, float windowHeight, float angle,
                                              float scale, int method, int fillValue);

        /// <summary>The level below which a dark scanner bed lies (0: no bed) and
        /// the paper's level.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int MeasureBorderLevel(PixwellHandle image, out int level,
                                                    out int paperLevel);

        /// <summary>Paints the bed below level white and crops the lines wholly bed;
        /// 1 when every pixel is bed.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int RemoveBed(PixwellHandle image, int level);

        /// <summary>Divides by the paper's light in cells of cellSize (a power of
        /// two 4..128, or -1 for automatic).</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int FlattenBackground(PixwellHandle image, int cellSize);

        /// <summary>The document job: gray, bed, flattening, skew; report holds
        /// eight values.</summary>
        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int CleanPage(PixwellHandle image, int borderLevel, int cellSize,
                                           float maxAngle, int minConfidence,
                                           [Out] int[] report, out float angle);

        [DllImport("kernel32.dll")]
        private static extern IntPtr GlobalFree(IntPtr memory);

        public static bool OnWindows
        {
            get
            {
                PlatformID platform = Environment.OSVersion.Platform;
                return platform == PlatformID.Win32NT || platform == PlatformID.Win32Windows ||
                       platform == PlatformID.Win32S || platform == PlatformID.WinCE;
            }
        }

        /// <summary>Releases a block a conversion returned: GlobalFree on Windows,
        /// where it comes from GlobalAlloc; free() elsewhere (calloc), which is
        /// what FreeHGlobal calls there.</summary>
        public static void ReleaseBlock(IntPtr block)
        {
            if (block == IntPtr.Zero) return;
            if (OnWindows)
                GlobalFree(block);
            else
                Marshal.FreeHGlobal(block);
        }
    }
}
