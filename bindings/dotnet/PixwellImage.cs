// A managed image over the P/Invoke declarations: arrays in and out, BMP
// files the right way up with blue stored before red, failures as
// exceptions, and the two calls that share process-wide buffers serialised.
using System;
using System.Runtime.InteropServices;

namespace Pixwell
{
    public enum ResampleMethod
    {
        WindowCopy = PixwellApi.PIXWELL_WINDOW_COPY,
        Nearest = PixwellApi.PIXWELL_NEAREST,
        Bilinear = PixwellApi.PIXWELL_BILINEAR,
        Quadratic = PixwellApi.PIXWELL_QUADRATIC,
        Cubic = PixwellApi.PIXWELL_CUBIC,
    }

    /// <summary>One image object. Pixels are rows of 1 byte (gray) or 3 bytes
    /// (blue, green, red) a pixel, top row first.</summary>
    public sealed partial class PixwellImage : IDisposable
    {
        // GetBitmapImage and GetSharpness each use one scratch buffer for the
        // whole process.
        private static readonly object WriterLock = new object();
        private static readonly object SharpnessLock = new object();

        private readonly PixwellHandle handle;
        private int channels = 3;
        // Whether Clean made the picture a flattened document page.
        private bool cleaned;
        // The last BMP file's resolution fields, written back exactly when
        // both were stated; the library itself keeps whole dots per inch.
        private int pelsPerMetreX, pelsPerMetreY;

        public PixwellImage()
        {
            handle = PixwellApi.CreatePixwell();
            if (handle.IsInvalid)
                throw new OutOfMemoryException("CreatePixwell: out of memory");
        }

        public void Dispose()
        {
            handle.Dispose();
        }

        private PixwellHandle Object
        {
            get
            {
                if (handle.IsClosed) throw new ObjectDisposedException("PixwellImage");
                return handle;
            }
        }

        /// <summary>1 for a gray picture, 3 for color.</summary>
        public int Channels
        {
            get { return channels; }
        }

        /// <summary>The 1-bit rule PixwellFile.Save with bits 1 takes by default, as
        /// the pixwell tool's: Local for a page Clean made (pixwell clean's rule),
        /// else Adaptive (pixwell bilevel's, and Binarize's default).</summary>
        public BinarizeMethod BilevelMethod
        {
            get { return cleaned ? BinarizeMethod.Local : BinarizeMethod.Adaptive; }
        }

        public int Width
        {
            get { int width, height; PixwellApi.GetBitmapInfo(Object, out width, out height); return width; }
        }

        public int Height
        {
            get { int width, height; PixwellApi.GetBitmapInfo(Object, out width, out height); return height; }
        }

        /// <summary>Pels per metre written into BMP files: the last loaded file's
        /// own fields when both are above 0, otherwise 0 (the library's whole
        /// dots per inch are written).</summary>
        public int PelsPerMetreX
        {
            get { return pelsPerMetreX; }
        }

        public int PelsPerMetreY
        {
            get { return pelsPerMetreY; }
        }

        /// <summary>Dots per inch as the last BMP file stated them, rounded to the
        /// nearest whole number (11811 pels per metre is 300, as the pixwell tool
        /// reports it; the library itself truncates to 299); the library's own
        /// value when the file stated none, 0 when no file was loaded.</summary>
        public int DpiX
        {
            get { return DotsPerInch(pelsPerMetreX, false); }
        }

        /// <summary>As DpiX, for the vertical axis.</summary>
        public int DpiY
        {
            get { return DotsPerInch(pelsPerMetreY, true); }
        }

        private int DotsPerInch(int pelsPerMetre, bool yAxis)
        {
            if (pelsPerMetre > 0)
                return (int)Math.Round(pelsPerMetre * 0.0254, MidpointRounding.AwayFromZero);
            int x, y;
            PixwellApi.GetBitmapInfoDpi(Object, out x, out y);
            return yAxis ? y : x;
        }

        internal static void Check(int result, string operation)
        {
            if (result == 0) return;
            if (result == PixwellApi.E_INVALIDARG)
                throw new ArgumentException(operation + ": invalid argument (E_INVALIDARG)");
            if (result == PixwellApi.E_OUTOFMEMORY)
                throw new OutOfMemoryException(operation + ": out of memory (E_OUTOFMEMORY)");
            throw new InvalidOperationException(operation + " returned 0x" + result.ToString("X8"));
        }

        /// <summary>Checks that rows at offset + y * stride, each of width pixels of
        /// bytesPerPixel bytes, lie inside a buffer of the given length.</summary>
        internal static void CheckRows(int length, int offset, int width, int height, long stride,
                                       int bytesPerPixel, int usedBytes)
        {
            if (width < 1 || height < 1 || bytesPerPixel < 1)
                throw new ArgumentException("width, height and bytesPerPixel must be at least 1");
            long first = offset + Math.Min(0L, (height - 1) * stride);
            long last = offset + Math.Max(0L, (height - 1) * stride) +
                        (long)(width - 1) * bytesPerPixel + usedBytes;
            if (offset < 0 || first < 0 || last > length)
                throw new ArgumentException("the rows do not lie inside the pixel array");
        }

        /// <summary>Loads rows of bytesPerPixel bytes a pixel (1 gray, 3 or more
        /// blue-green-red); a negative stride runs upwards from offset.</summary>
        public void SetPixels(byte[] pixels, int width, int height, int stride, int bytesPerPixel,
                              int offset)
        {
            if (pixels == null) throw new ArgumentNullException("pixels");
            int used = Math.Min(bytesPerPixel, 3);
            CheckRows(pixels.Length, offset, width, height, stride, bytesPerPixel, used);
            GCHandle pin = GCHandle.Alloc(pixels, GCHandleType.Pinned);
            try
            {
                IntPtr start = new IntPtr(pin.AddrOfPinnedObject().ToInt64() + offset);
                PixwellApi.SetBitmap(Object, width, height, stride, bytesPerPixel, start);
            }
            finally
            {
                pin.Free();
            }
            if (Width != width || Height != height)
                throw new OutOfMemoryException("SetBitmap: out of memory loading the picture");
            channels = used;
            cleaned = false;
        }

        public void SetPixels(byte[] pixels, int width, int height, int bytesPerPixel)
        {
            SetPixels(pixels, width, height, width * bytesPerPixel, bytesPerPixel, 0);
        }

        /// <summary>The picture as packed rows, width * Channels bytes each, top
        /// row first, blue-green-red.</summary>
        public byte[] GetPixels()
        {
            int width = Width, height = Height;
            byte[] rows = new byte[(long)width * height * channels];
            if (rows.Length == 0) return rows;
            GCHandle pin = GCHandle.Alloc(rows, GCHandleType.Pinned);
            try
            {
                int ignoredWidth, ignoredHeight;
                PixwellApi.GetBitmap(Object, out ignoredWidth, out ignoredHeight, width * channels,
                                     channels, pin.AddrOfPinnedObject());
            }
            finally
            {
                pin.Free();
            }
            return rows;
        }

        /// <summary>Loads an uncompressed BMP file. 24- and 32-bit files and
        /// 8-bit gray files come out the right way up; an 8-bit file loads its
        /// palette indices (the palette is not applied). Other depths (1, 4 and
        /// 16 bits) are refused with NotSupportedException before anything is
        /// loaded: the library's reader takes whole bytes per pixel only. The
        /// image is left as it was when the file is refused.</summary>
        public void LoadBmp(byte[] file)
        {
            if (file == null) throw new ArgumentNullException("file");
            if (file.Length >= 30 && file[0] == (byte)'B' && file[1] == (byte)'M')
            {
                int depth = BitConverter.ToUInt16(file, 28);
                if (depth != 8 && depth != 24 && depth != 32)
                    throw new NotSupportedException(depth + "-bit BMP file; LoadBmp reads 8-, 24- and " +
                                                    "32-bit files (the pixwell tool reads the others)");
            }
            GCHandle pin = GCHandle.Alloc(file, GCHandleType.Pinned);
            try
            {
                IntPtr data = pin.AddrOfPinnedObject();
                int loaded = PixwellApi.SetBitmapImage(Object, data, file.Length);
                if (loaded == 1)
                    throw new FormatException("not a readable BMP file");
                if (loaded == 2)
                    throw new NotSupportedException("compressed BMP file; only uncompressed files are supported");
                Check(loaded, "SetBitmapImage");
                cleaned = false;
                int statedX = BitConverter.ToInt32(file, 38), statedY = BitConverter.ToInt32(file, 42);
                bool stated = statedX > 0 && statedY > 0;
                pelsPerMetreX = stated ? statedX : 0;
                pelsPerMetreY = stated ? statedY : 0;
                SetFileResolution(0, 0.0, 0.0, null);
                int bitCount = BitConverter.ToUInt16(file, 28);
                channels = Math.Min(bitCount / 8, 3);
                int storedHeight = BitConverter.ToInt32(file, 22);
                // The reader takes rows in stored order; a bottom-up file's top
                // row is its last stored row, handed over again upwards. The
                // reader has checked that every row lies inside the file.
                if (storedHeight > 0 && bitCount >= 8)
                {
                    int width = Math.Abs(BitConverter.ToInt32(file, 18));
                    long rowLength = ((long)width * bitCount + 31) / 32 * 4;
                    long offset = BitConverter.ToUInt32(file, 10);
                    IntPtr top = new IntPtr(data.ToInt64() + offset + (storedHeight - 1) * rowLength);
                    PixwellApi.SetBitmap(Object, width, storedHeight, (int)-rowLength, bitCount / 8, top);
                    if (Width != width || Height != storedHeight)
                        throw new OutOfMemoryException("SetBitmap: out of memory loading the picture");
                }
            }
            finally
            {
                pin.Free();
            }
        }

        /// <summary>The picture as a top-down BMP file (24-bit, or 8-bit gray),
        /// blue stored before red.</summary>
        public byte[] ToBmp()
        {
            byte[] file;
            int length;
            lock (WriterLock)
            {
                uint capacity = 0;
                PixwellApi.GetBitmapImage(Object, ref capacity, IntPtr.Zero);
                if (capacity == 0)
                    throw new InvalidOperationException(
                        "GetBitmapImage: nothing to write (no picture, too large, or out of memory)");
                file = new byte[capacity];
                GCHandle pin = GCHandle.Alloc(file, GCHandleType.Pinned);
                try
                {
                    length = PixwellApi.GetBitmapImage(Object, ref capacity, pin.AddrOfPinnedObject());
                }
                finally
                {
                    pin.Free();
                }
            }
            if (length <= 0 || length > file.Length)
                throw new OutOfMemoryException("GetBitmapImage: the picture could not be written");
            if (BitConverter.ToUInt16(file, 28) == 24)
            {
                // The writer stores plane 0 (red) first.
                int width = BitConverter.ToInt32(file, 18);
                int height = Math.Abs(BitConverter.ToInt32(file, 22));
                int rowLength = (width * 3 + 3) / 4 * 4;
                int offset = (int)BitConverter.ToUInt32(file, 10);
                for (int y = 0; y < height; ++y)
                {
                    for (int x = 0; x < width; ++x)
                    {
                        int at = offset + y * rowLength + 3 * x;
                        byte red = file[at];
                        file[at] = file[at + 2];
                        file[at + 2] = red;
                    }
                }
            }
            if (pelsPerMetreX > 0 && pelsPerMetreY > 0)
            {
                BitConverter.GetBytes(pelsPerMetreX).CopyTo(file, 38);
                BitConverter.GetBytes(pelsPerMetreY).CopyTo(file, 42);
            }
            if (length == file.Length) return file;
            byte[] exact = new byte[length];
            Array.Copy(file, exact, length);
            return exact;
        }

        /// <summary>The library's angle, radians in single precision, of an angle in
        /// degrees: the product the pixwell tool takes --angle NNdeg by, so both
        /// turn by the same bits.</summary>
        public static float Radians(double degrees)
        {
            // The cast to double rounds the product as the tool's double does,
            // whatever precision the runtime computes in.
            return (float)(double)(degrees * (Math.PI / 180.0));
        }

        /// <summary>Turns by angle degrees counter-clockwise (as System.Drawing's
        /// RotateTransform and Skew's measure), scales and crops the window of the
        /// source around the center, as the library's Resample does.</summary>
        public void Resample(float centerX, float centerY, float windowWidth, float windowHeight,
                             double angle, float scale, ResampleMethod method)
        {
            Check(PixwellApi.Resample(Object, centerX, centerY, windowWidth, windowHeight,
                                      Radians(angle), scale, (int)method), "Resample");
        }

        /// <summary>Resample whose uncovered corners take fill (0..255 in every
        /// channel; 255 is white) instead of 0. ArgumentException for a fill
        /// outside 0..255.</summary>
        public void Resample(float centerX, float centerY, float windowWidth, float windowHeight,
                             double angle, float scale, ResampleMethod method, int fill)
        {
            Check(PixwellApi.ResampleFill(Object, centerX, centerY, windowWidth, windowHeight,
                                          Radians(angle), scale, (int)method, fill),
                  "ResampleFill");
        }

        /// <summary>Turns by angle degrees counter-clockwise and scales around the
        /// middle. A turned picture is kept whole, every corner of it; without a
        /// turn the window is the widest whole-pixel one whose every output
        /// position the kernel reaches, so scaling up leaves no black frame (the
        /// pixwell tool's default).</summary>
        public void Resample(double angle, double scale, ResampleMethod method)
        {
            Resample(angle, scale, method, 0);
        }

        /// <summary>The same, the uncovered corners taking fill (0..255).</summary>
        public void Resample(double angle, double scale, ResampleMethod method, int fill)
        {
            int width = Width, height = Height;
            double centerX = width / 2.0, centerY = height / 2.0;
            double reach = 2.0 * (Math.Abs(centerX) + Math.Abs(centerY) + width + height);
            float windowWidth = (float)reach, windowHeight = (float)reach;
            float radians = Radians(angle);
            if (radians == 0f && !CopiesTheWindow(radians, scale, method))
            {
                float reachableWidth = ReachableWindow(width, (float)centerX, (float)scale, method);
                float reachableHeight = ReachableWindow(height, (float)centerY, (float)scale, method);
                if (reachableWidth > 0f && reachableHeight > 0f)
                {
                    windowWidth = reachableWidth;
                    windowHeight = reachableHeight;
                }
            }
            if (fill == 0)
                Check(PixwellApi.Resample(Object, (float)centerX, (float)centerY, windowWidth,
                                          windowHeight, radians, (float)scale, (int)method),
                      "Resample");
            else
                Check(PixwellApi.ResampleFill(Object, (float)centerX, (float)centerY, windowWidth,
                                              windowHeight, radians, (float)scale, (int)method,
                                              fill), "ResampleFill");
        }

        // The library copies instead of resampling when this sum, in single
        // precision, is below 0.001. Each cast rounds to single precision,
        // whatever precision the runtime computes in.
        private static bool CopiesTheWindow(double angle, double scale, ResampleMethod method)
        {
            float scaleOff = Math.Abs((float)((float)scale - 1f));
            return method == ResampleMethod.WindowCopy ||
                   (float)(scaleOff + Math.Abs((float)angle)) < 0.001f;
        }

        // Whether the kernel samples position f on an axis of length pixels, by
        // the same base index and bounds as the library's kernels.
        private static bool KernelReaches(ResampleMethod method, double f, int length)
        {
            switch (method)
            {
                case ResampleMethod.Nearest:
                    return Math.Truncate(f + 0.5) >= 0 && Math.Truncate(f + 0.5) <= length - 1;
                case ResampleMethod.Bilinear:
                    return Math.Truncate(f) >= 0 && Math.Truncate(f) <= length - 2;
                case ResampleMethod.Quadratic:
                    return Math.Truncate(f + 0.5) >= 1 && Math.Truncate(f + 0.5) <= length - 2;
                case ResampleMethod.Cubic:
                    return Math.Floor(f) >= 1 && Math.Floor(f) <= length - 3;
                default:
                    return true;
            }
        }

        // Without a turn each axis is resampled on its own: output index k
        // samples origin + k / scale. The resampler's arithmetic for one axis
        // (sizes and the center in single precision, the steps in double):
        // whether both ends of the row, and so all of it, are reached.
        private static bool WindowReachable(int length, float center, float window, float scale,
                                            ResampleMethod method)
        {
            double truncatedCenter = Math.Truncate((double)center);
            double low = Math.Max(window * -0.5, Math.Min(0.0, -truncatedCenter));
            double high = Math.Min(window * 0.5, Math.Max(0.0, -truncatedCenter + (length - 1)));
            float count = (float)Math.Truncate((double)(float)((float)(high - low + 1.0) * scale));
            if (!(count >= 1f)) return false;
            float sourceCenter = (float)((float)((high + low) * 0.5) + center);
            double step = 1.0 / scale;
            double origin = Math.Truncate((double)sourceCenter) - Math.Truncate(count * step * 0.5);
            double last = (count - 1.0) * step + origin;
            return KernelReaches(method, origin, length) && KernelReaches(method, last, length);
        }

        // The widest whole-pixel window around center whose every output
        // position the kernel reaches; 0 when the picture is too small for the
        // kernel anywhere.
        private static float ReachableWindow(int length, float center, float scale,
                                             ResampleMethod method)
        {
            for (long window = (long)length + 2; window >= 0; --window)
            {
                if (WindowReachable(length, center, window, scale, method)) return window;
            }
            return 0f;
        }

        public void RemoveBlackMargin()
        {
            Check(PixwellApi.RemoveBlackMargin(Object), "RemoveBlackMargin");
        }

        public void Sharpen5(float amount)
        {
            Check(PixwellApi.Sharpen5(Object, amount), "Sharpen5");
        }

        public void Sharpen9(float amount)
        {
            Check(PixwellApi.Sharpen9(Object, amount), "Sharpen9");
        }

        /// <summary>The sharpness measure of a window turned by angle degrees, as
        /// Resample turns. A center, window or angle that is not a finite number
        /// throws ArgumentException, as the Python package raises; the library
        /// would measure such a window as 0.</summary>
        public int GetSharpness(float centerX, float centerY, float windowWidth, float windowHeight,
                                double angle)
        {
            double[] values = { centerX, centerY, windowWidth, windowHeight, angle };
            foreach (double value in values)
            {
                if (double.IsNaN(value) || double.IsInfinity(value))
                    throw new ArgumentException("GetSharpness: center, window and angle must be " +
                                                "finite numbers, not " + value);
            }
            int measure;
            lock (SharpnessLock)
            {
                Check(PixwellApi.GetSharpness(Object, centerX, centerY, windowWidth, windowHeight,
                                              Radians(angle), out measure), "GetSharpness");
            }
            return measure;
        }

        /// <summary>The measure of the whole picture.</summary>
        public int GetSharpness()
        {
            double width = Width, height = Height;
            return GetSharpness((float)(width / 2.0), (float)(height / 2.0), (float)width,
                                (float)height, 0f);
        }

        // What the file library (PixwellFile) read with the picture: the
        // resolution in the unit the file stated it, kept so that an output in
        // a format of that unit keeps the very number, and the color profile.
        internal int FileResolutionUnit { get; private set; }
        internal double FileResolutionX { get; private set; }
        internal double FileResolutionY { get; private set; }
        internal byte[] FileIccProfile { get; private set; }

        internal void SetFileResolution(int unit, double x, double y, byte[] iccProfile)
        {
            bool known = unit != 0 && x > 0 && y > 0;
            FileResolutionUnit = known ? unit : 0;
            FileResolutionX = known ? x : 0.0;
            FileResolutionY = known ? y : 0.0;
            FileIccProfile = iccProfile;
            if (unit == 0) return;
            pelsPerMetreX = known ? PelsPerMetre(unit, x) : 0;
            pelsPerMetreY = known ? PelsPerMetre(unit, y) : 0;
            if (pelsPerMetreX == 0 || pelsPerMetreY == 0) pelsPerMetreX = pelsPerMetreY = 0;
        }

        // Rounded as the pixwell tool rounds it; 0 when it does not fit.
        private static int PelsPerMetre(int unit, double value)
        {
            double perMetre = unit == 1 ? value : unit == 2 ? value / 0.0254 : value * 100.0;
            double rounded = Math.Floor(perMetre + 0.5);
            return rounded >= 1.0 && rounded <= int.MaxValue ? (int)rounded : 0;
        }

        // A new picture (from a file) or Clean's gray one.
        internal void SetChannels(int count, bool cleanedPage = false)
        {
            channels = count;
            cleaned = cleanedPage;
        }

        internal PixwellHandle Handle
        {
            get { return Object; }
        }

        // Dark borders: tolerance is the gray level 0..255 below which a pixel
        // (its mean over the channels) is dark; a row or column is border
        // while 3/4 of its pixels are dark, from each edge inward. 128 suits
        // scans.

        /// <summary>The content inside a dark border; false (and the whole
        /// picture) when every line is border.</summary>
        public bool FindContentBox(int tolerance, out int left, out int top, out int width,
                                   out int height)
        {
            int result = PixwellApi.FindContentBox(Object, tolerance, out left, out top, out width,
                                                   out height);
            if (result == 1) return false;
            Check(result, "FindContentBox");
            return true;
        }

        /// <summary>Without a tolerance, RemoveBlackMargin; with one, crops exactly
        /// to FindContentBox's box (a picture that is border everywhere is kept).
        /// Returns false when nothing was found to keep apart from the border.</summary>
        public bool RemoveMargin(int? tolerance = null)
        {
            if (tolerance == null)
            {
                RemoveBlackMargin();
                return true;
            }
            int result = PixwellApi.RemoveDarkMargin(Object, tolerance.Value);
            if (result == 1) return false;
            Check(result, "RemoveDarkMargin");
            return true;
        }

        /// <summary>The skew of the page's lines: the angle in degrees, with the
        /// sign of Resample's angle (and of the pixwell tool's --angle), so
        /// Resample(measure.Angle, ...) turns the lines level; positive
        /// when they fall to the right. Only -maxAngle .. +maxAngle degrees are
        /// searched (above 0, at most 45). Confidence 0..1000; 0 means nothing
        /// line-like (a photo, a blank page) and the angle is then 0.</summary>
        public SkewMeasure Skew(double maxAngle = 15.0)
        {
            if (!(maxAngle > 0.0 && maxAngle <= 45.0))
                throw new ArgumentOutOfRangeException("maxAngle", "above 0 and at most 45 degrees");
            // 45 degrees as the float the library takes as its limit.
            float range = (float)Math.Min(maxAngle * (Math.PI / 180.0), 0.785398185);
            float angle;
            int confidence;
            Check(PixwellApi.MeasureSkew(Object, range, out angle, out confidence), "MeasureSkew");
            return new SkewMeasure(Degrees(angle), confidence);
        }

        // A measure of the library's in degrees, by the product Python's
        // math.degrees takes.
        private static double Degrees(float radians)
        {
            return (double)(radians * (180.0 / Math.PI));
        }

        /// <summary>Turns the page straight by the angle Skew measures, around its
        /// middle and keeping its size, when the confidence is at least
        /// minConfidence (0..1000); otherwise, and for angles Resample would not
        /// turn by (below 0.001 radian), the picture is left as it is. Returns
        /// whether it turned. fill (0..255) is what the uncovered corners take.</summary>
        public bool Deskew(int minConfidence = 200, double maxAngle = 15.0,
                           ResampleMethod method = ResampleMethod.Cubic, int fill = 0)
        {
            if (minConfidence < 0 || minConfidence > 1000)
                throw new ArgumentOutOfRangeException("minConfidence", "0 to 1000");
            SkewMeasure measure = Skew(maxAngle);
            float angle = Radians(measure.Angle);
            if (measure.Confidence == 0 || measure.Confidence < minConfidence ||
                Math.Abs(angle) < 0.001f)
                return false;
            int width = Width, height = Height;
            // One pixel short each way: the turned picture keeps its size.
            Resample((float)(width / 2.0), (float)(height / 2.0), width - 1f, height - 1f,
                     measure.Angle, 1f, method, fill);
            return true;
        }

        /// <summary>Which quarter turn makes the page upright: the clockwise turn in
        /// degrees (0, 90, 180 or 270) and a confidence of 0..1000; confidence 0
        /// means nothing tells (a photo, a blank page, too little text), and the
        /// turn is then 0.</summary>
        public OrientationMeasure Orientation()
        {
            int turn, confidence;
            Check(PixwellApi.MeasureOrientation(Object, out turn, out confidence),
                  "MeasureOrientation");
            return new OrientationMeasure(turn, confidence);
        }

        /// <summary>Turns the page upright by the quarter turn Orientation finds,
        /// exactly (pixels move, none is interpolated), when the confidence is at
        /// least minConfidence (1..1000); otherwise the picture is left as it is.
        /// Returns the clockwise degrees it turned by (0: not turned).</summary>
        public int Upright(int minConfidence = 500)
        {
            if (minConfidence < 1 || minConfidence > 1000)
                throw new ArgumentOutOfRangeException("minConfidence", "1 to 1000");
            OrientationMeasure measure = Orientation();
            if (measure.Turn == 0 || measure.Confidence < minConfidence) return 0;
            TurnClockwise(measure.Turn);
            return measure.Turn;
        }

        /// <summary>Turns the picture clockwise by 90, 180 or 270 degrees, exactly;
        /// the horizontal and vertical resolutions swap with a quarter turn.</summary>
        public void TurnClockwise(int degrees)
        {
            if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
                throw new ArgumentOutOfRangeException("degrees", "0, 90, 180 or 270");
            if (degrees == 0) return;
            int width = Width, height = Height, bytes = channels;
            byte[] source = GetPixels();
            bool quarter = degrees != 180;
            int turnedWidth = quarter ? height : width;
            int turnedHeight = quarter ? width : height;
            byte[] turned = new byte[source.Length];
            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    int toX, toY;
                    if (degrees == 90) { toX = height - 1 - y; toY = x; }
                    else if (degrees == 180) { toX = width - 1 - x; toY = height - 1 - y; }
                    else { toX = y; toY = width - 1 - x; }
                    Array.Copy(source, ((long)y * width + x) * bytes, turned,
                               ((long)toY * turnedWidth + toX) * bytes, bytes);
                }
            }
            int unit = FileResolutionUnit;
            double resolutionX = FileResolutionX, resolutionY = FileResolutionY;
            int pelsX = pelsPerMetreX, pelsY = pelsPerMetreY;
            bool wasCleaned = cleaned;
            SetPixels(turned, turnedWidth, turnedHeight, bytes);
            cleaned = wasCleaned;
            if (quarter)
            {
                SetFileResolution(unit, resolutionY, resolutionX, FileIccProfile);
                pelsPerMetreX = pelsY;
                pelsPerMetreY = pelsX;
            }
        }

        /// <summary>The level below which a dark scanner bed around the paper
        /// lies, from the picture's own levels (0 when the edge is paper), and
        /// the paper's level.</summary>
        public int BorderLevel(out int paperLevel)
        {
            int level;
            Check(PixwellApi.MeasureBorderLevel(Object, out level, out paperLevel),
                  "MeasureBorderLevel");
            return level;
        }

        /// <summary>Paints the bed (darker than level, reached from the edge through
        /// such pixels) white and crops the lines wholly bed; false, the picture
        /// left as it is, when every pixel is bed.</summary>
        public bool RemoveBed(int level)
        {
            if (level < 0 || level > 255) throw new ArgumentOutOfRangeException("level", "0 to 255");
            int result = PixwellApi.RemoveBed(Object, level);
            if (result == 1) return false;
            Check(result, "RemoveBed");
            return true;
        }

        /// <summary>Divides every value by the paper's light, estimated in cells of
        /// cellSize pixels (a power of two 4..128; -1: from the picture's size).</summary>
        public void Flatten(int cellSize = -1)
        {
            Check(PixwellApi.FlattenBackground(Object, cellSize), "FlattenBackground");
        }

        /// <summary>pixwell clean up to its 1-bit step: the page is first turned
        /// upright when orient and Orientation is confident (from
        /// CleanReport.OrientConfidence on, as the tool), then becomes gray, the
        /// bed (borderLevel -1 measured, 0 none) is removed, the light flattened
        /// (cellSize -1 automatic, 0 none) and a skew within maxAngle degrees (0:
        /// not measured) turned from minConfidence on.</summary>
        public CleanReport Clean(int borderLevel = -1, int cellSize = -1, double maxAngle = 15.0,
                                 int minConfidence = CleanReport.DefaultMinConfidence,
                                 bool orient = true)
        {
            if (!(maxAngle >= 0.0 && maxAngle <= 45.0))
                throw new ArgumentOutOfRangeException("maxAngle", "0 (none) to 45 degrees");
            float range = (float)Math.Min(maxAngle * (Math.PI / 180.0), 0.785398185);
            OrientationMeasure orientation = orient ? Orientation() : new OrientationMeasure(0, 0);
            bool upright = orientation.Turn != 0 &&
                           orientation.Confidence >= CleanReport.OrientConfidence;
            if (upright) TurnClockwise(orientation.Turn);
            var report = new int[8];
            float angle;
            Check(PixwellApi.CleanPage(Object, borderLevel, cellSize, range, minConfidence, report,
                                       out angle), "CleanPage");
            SetChannels(1, true);
            return new CleanReport(report, Degrees(angle), orientation, upright);
        }
    }

    /// <summary>What PixwellImage.Clean measured and did.</summary>
    public struct CleanReport
    {
        /// <summary>pixwell clean's defaults.</summary>
        public const int DefaultMinConfidence = 60;
        /// <summary>The orientation confidence from which Clean turns a page upright.</summary>
        public const int OrientConfidence = 500;

        public readonly int BorderLevel;
        public readonly bool BedRemoved;
        public readonly int CroppedWidth;
        public readonly int CroppedHeight;
        public readonly int CellSize;
        public readonly double Skew;  // degrees
        public readonly int Confidence;
        public readonly bool Turned;
        public readonly int PaperLevel;
        public readonly OrientationMeasure Orientation;  // measured before the job
        public readonly bool TurnedUpright;

        internal CleanReport(int[] report, double skew, OrientationMeasure orientation,
                             bool turnedUpright)
        {
            Orientation = orientation;
            TurnedUpright = turnedUpright;
            BorderLevel = report[0];
            BedRemoved = report[1] != 0;
            CroppedWidth = report[2];
            CroppedHeight = report[3];
            CellSize = report[4];
            Confidence = report[5];
            Turned = report[6] != 0;
            PaperLevel = report[7];
            Skew = skew;
        }
    }

    /// <summary>What PixwellImage.Orientation measured: the clockwise turn in
    /// degrees that makes the page upright and a 0..1000 confidence.</summary>
    public struct OrientationMeasure
    {
        public readonly int Turn;
        public readonly int Confidence;

        public OrientationMeasure(int turn, int confidence)
        {
            Turn = turn;
            Confidence = confidence;
        }
    }

    /// <summary>What PixwellImage.Skew measured: degrees and a 0..1000 confidence.</summary>
    public struct SkewMeasure
    {
        public readonly double Angle;
        public readonly int Confidence;

        public SkewMeasure(double angle, int confidence)
        {
            Angle = angle;
            Confidence = confidence;
        }
    }

    /// <summary>The three conversions on arrays: results without row padding.</summary>
    public static partial class PixwellConvert
    {
        private static byte[] TakeBlock(IntPtr block, int height, int rowLength, int usedBytes,
                                        string operation)
        {
            if (block == IntPtr.Zero)
                throw new OutOfMemoryException(operation + ": no result (out of memory, or a result larger than 4 GiB)");
            try
            {
                byte[] rows = new byte[(long)height * usedBytes];
                for (int y = 0; y < height; ++y)
                    Marshal.Copy(new IntPtr(block.ToInt64() + (long)y * rowLength), rows, y * usedBytes, usedBytes);
                return rows;
            }
            finally
            {
                PixwellApi.ReleaseBlock(block);
            }
        }

        private delegate IntPtr Conversion(int width, int height, int stride, int bytesPerPixel,
                                           IntPtr pixels);

        // The steps every conversion shares: the argument checks, the call on the pinned array
        // (on a copy when the library changes its source) and the result without padding.
        private static byte[] Convert(Conversion conversion, string operation, byte[] pixels,
                                      string argument, bool copy, int width, int height,
                                      int stride, int bytesPerPixel, int usedBytes)
        {
            if (pixels == null) throw new ArgumentNullException(argument);
            if (stride < 1) throw new ArgumentException("stride must be at least 1");
            PixwellImage.CheckRows(pixels.Length, 0, width, height, stride, bytesPerPixel,
                                   bytesPerPixel);
            byte[] work = copy ? (byte[])pixels.Clone() : pixels;
            GCHandle pin = GCHandle.Alloc(work, GCHandleType.Pinned);
            IntPtr block;
            try
            {
                block = conversion(width, height, stride, bytesPerPixel, pin.AddrOfPinnedObject());
            }
            finally
            {
                pin.Free();
            }
            return TakeBlock(block, height, (usedBytes + 3) / 4 * 4, usedBytes, operation);
        }

        /// <summary>3-byte pixels to gray, (b0 + b1 + b2) / 3; rows keep their order.</summary>
        public static byte[] ToGray(byte[] pixels, int width, int height, int stride)
        {
            return Convert(PixwellApi.ConvertBmp24bpp_to_8bpp, "ConvertBmp24bpp_to_8bpp", pixels,
                           "pixels", false, width, height, stride, 3, width);
        }

        /// <summary>Gray rows to 1-bit rows, ceil(width / 8) bytes each, leftmost
        /// pixel in the top bit, 1 for light, by the library's error diffusion
        /// (shades become dots; for text, Binarize's default threshold reads better).
        /// The caller's array is not changed.</summary>
        public static byte[] GrayToBilevel(byte[] gray, int width, int height, int stride)
        {
            return Convert(PixwellApi.ConvertBmp8bpp_to_1bpp, "ConvertBmp8bpp_to_1bpp", gray,
                           "gray", true, width, height, stride, 1, (width + 7) / 8);
        }

        /// <summary>3-byte pixels to 1-bit rows in one call, by the error diffusion.</summary>
        public static byte[] ToBilevel(byte[] pixels, int width, int height, int stride)
        {
            return Convert(PixwellApi.ConvertBmp24bpp_to_1bpp, "ConvertBmp24bpp_to_1bpp", pixels,
                           "pixels", false, width, height, stride, 3, (width + 7) / 8);
        }
    }
}
