// The file library (PixwellFiles.h) from .NET: BMP, PNG, TIFF and JPEG
// files decoded and encoded by the very code the tool uses, so a picture
// read, processed and written here gives the tool's bytes.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

namespace Pixwell
{
    /// <summary>P/Invoke declarations of PixwellFiles.h; every function is cdecl.</summary>
    public static class PixwellFilesApi
    {
        /// <summary>PixwellFiles.dll on Windows; libPixwellFiles.so elsewhere.</summary>
        public const string LibraryName = "PixwellFiles";

        public const int PIXWELL_FILES_OK = 0;
        public const int PIXWELL_FILES_END = 1;
        public const int PIXWELL_FILES_E_UNSUPPORTED = 2;
        public const int PIXWELL_FILES_E_DAMAGED = 3;
        public const int PIXWELL_FILES_E_TOO_LARGE = 4;
        public const int PIXWELL_FILES_E_OUT_OF_MEMORY = 5;
        public const int PIXWELL_FILES_E_INVALID_ARGUMENT = 6;
        public const int PIXWELL_FILES_E_WRITE = 7;
        public const int PIXWELL_FILES_E_EXISTS = 8;

        public const uint PIXWELL_FILES_STORED_ORDER = 0x2u;
        public const uint PIXWELL_FILES_FORCE = 0x1u;

        /// <summary>One decoded page; its pointers belong to the reader.</summary>
        [StructLayout(LayoutKind.Sequential)]
        public struct Page
        {
            public int Format, Width, Height, Channels, TopDown, Reserved;
            public long RowStride;
            public IntPtr Rows;
            public long PageIndex, PageCount;
            public int ResolutionUnit, Orientation;
            public double ResolutionX, ResolutionY, DpiX, DpiY;
            public IntPtr IccProfile;
            public uint IccProfileSize;
            public int SameAsLibraryReader;
        }

        /// <summary>A page to write.</summary>
        [StructLayout(LayoutKind.Sequential)]
        public struct OutputPage
        {
            public int Width, Height, BitsPerPixel, TopDown;
            public long RowStride;
            public IntPtr Rows;
            public int ResolutionUnit, Reserved;
            public double ResolutionX, ResolutionY;
            public IntPtr IccProfile;
            public uint IccProfileSize;
        }

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr PixwellFilesLastMessage();

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int PixwellFilesFormatAvailable(int format);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int PixwellFilesFormatFor(byte[] path, byte[] formatName, out int format);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int PixwellFilesOpenReader(byte[] bytes, UIntPtr size, byte[] name,
                                                         uint flags, out IntPtr reader);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int PixwellFilesNextPage(IntPtr reader, out Page page);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern void PixwellFilesCloseReader(IntPtr reader);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int PixwellFilesOpenWriter(int format, byte[] name, out IntPtr writer);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int PixwellFilesAddPage(IntPtr writer, ref OutputPage page);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int PixwellFilesWriteFile(IntPtr writer, byte[] path, uint flags);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern void PixwellFilesCloseWriter(IntPtr writer);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int PixwellFilesSetPageCount(IntPtr writer, long count);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int PixwellFilesWriteBytes(byte[] path, byte[] bytes, UIntPtr size,
                                                         uint flags);

        [DllImport(LibraryName, CallingConvention = CallingConvention.Cdecl)]
        public static extern int PixwellFilesCheckOutput(byte[] path, uint flags);
    }

    /// <summary>Files read and written as the pixwell tool does, through its file
    /// library: the right way up (EXIF orientation applied), palettes applied, the
    /// resolution kept in the file's own unit. Needs libPixwellFiles beside
    /// libPixwellAPI; without it the calls throw DllNotFoundException (LoadBmp and
    /// ToBmp still read and write plain BMP files).</summary>
    public static class PixwellFile
    {
        // Null-terminated UTF-8, as the C interface takes names.
        private static byte[] Text(string value)
        {
            return value == null ? null : Encoding.UTF8.GetBytes(value + "\0");
        }

        private static Exception Failure(int result, string name)
        {
            string message = Marshal.PtrToStringAnsi(PixwellFilesApi.PixwellFilesLastMessage());
            if (string.IsNullOrEmpty(message)) message = name + ": failed (" + result + ")";
            switch (result)
            {
                case PixwellFilesApi.PIXWELL_FILES_E_TOO_LARGE:
                case PixwellFilesApi.PIXWELL_FILES_E_OUT_OF_MEMORY:
                    return new OutOfMemoryException(message);
                case PixwellFilesApi.PIXWELL_FILES_E_INVALID_ARGUMENT:
                    return new ArgumentException(message);
                case PixwellFilesApi.PIXWELL_FILES_E_WRITE:
                case PixwellFilesApi.PIXWELL_FILES_E_EXISTS:
                    return new IOException(message);
                default:
                    return new FormatException(message);
            }
        }

        /// <summary>Whether the file library can be loaded here.</summary>
        public static bool Available
        {
            get
            {
                try
                {
                    return PixwellFilesApi.PixwellFilesFormatAvailable(1) == 1;
                }
                catch (DllNotFoundException)
                {
                    return false;
                }
                catch (EntryPointNotFoundException)
                {
                    return false;
                }
            }
        }

        /// <summary>A new image of the first page of a BMP, PNG, TIFF or JPEG file
        /// held in memory; `name` is used in messages. A damaged, truncated or
        /// unknown file throws FormatException naming it.</summary>
        public static PixwellImage Load(byte[] file, string name)
        {
            var image = new PixwellImage();
            try
            {
                Load(image, file, name);
                return image;
            }
            catch
            {
                image.Dispose();
                throw;
            }
        }

        /// <summary>The first page of the file at `path`.</summary>
        public static PixwellImage Load(string path)
        {
            return Load(File.ReadAllBytes(path), path);
        }

        /// <summary>Loads the first page of `file` into `image`, as the tool loads
        /// a file: plain BMP files through the library's own reader, the rows
        /// handed over again where its reading differs from the picture.</summary>
        public static void Load(PixwellImage image, byte[] file, string name)
        {
            if (image == null) throw new ArgumentNullException("image");
            if (file == null) throw new ArgumentNullException("file");
            IntPtr reader;
            int result = PixwellFilesApi.PixwellFilesOpenReader(
                file, new UIntPtr((ulong)file.Length), Text(name ?? "input"),
                PixwellFilesApi.PIXWELL_FILES_STORED_ORDER, out reader);
            if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw Failure(result, name);
            try
            {
                PixwellFilesApi.Page page;
                result = PixwellFilesApi.PixwellFilesNextPage(reader, out page);
                if (result == PixwellFilesApi.PIXWELL_FILES_END)
                    throw new FormatException(name + ": the file holds no page");
                if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw Failure(result, name);
                LoadPage(image, file, page, name);
            }
            finally
            {
                PixwellFilesApi.PixwellFilesCloseReader(reader);
            }
        }

        private static bool PlainBmp(byte[] file)
        {
            return file.Length >= 34 && file[0] == (byte)'B' && file[1] == (byte)'M' &&
                   file[30] == 0 && file[31] == 0 && file[32] == 0 && file[33] == 0;
        }

        private static void LoadPage(PixwellImage image, byte[] file, PixwellFilesApi.Page page,
                                     string name)
        {
            bool handOver = true;
            if (PlainBmp(file))
            {
                GCHandle pin = GCHandle.Alloc(file, GCHandleType.Pinned);
                try
                {
                    int loaded = PixwellApi.SetBitmapImage(image.Handle, pin.AddrOfPinnedObject(),
                                                           file.Length);
                    if (loaded != 0)
                        throw new OutOfMemoryException(name + ": the library's reader could not " +
                                                       "load the picture (" + loaded + ")");
                }
                finally
                {
                    pin.Free();
                }
                handOver = page.TopDown == 0 || page.SameAsLibraryReader == 0;
            }
            if (handOver)
            {
                int stride = checked((int)page.RowStride);
                IntPtr top = page.TopDown != 0 ? page.Rows
                                               : new IntPtr(page.Rows.ToInt64() + (long)(page.Height - 1) * stride);
                PixwellApi.SetBitmap(image.Handle, page.Width, page.Height,
                                     page.TopDown != 0 ? stride : -stride, page.Channels, top);
                if (image.Width != page.Width || image.Height != page.Height)
                    throw new OutOfMemoryException(name + ": out of memory loading the picture");
            }
            image.SetChannels(page.Channels);
            byte[] icc = null;
            if (page.IccProfile != IntPtr.Zero && page.IccProfileSize > 0)
            {
                icc = new byte[page.IccProfileSize];
                Marshal.Copy(page.IccProfile, icc, 0, icc.Length);
            }
            image.SetFileResolution(page.ResolutionUnit, page.ResolutionX, page.ResolutionY, icc);
        }

        /// <summary>Writes the picture to `path` in `format` ("bmp", "png",
        /// "tiff", "jpeg"), or the format its extension names (BMP without one),
        /// as the tool writes its outputs: to a temporary file renamed into
        /// place; an existing file is replaced only with `force`.</summary>
        public static void Save(PixwellImage image, string path, string format, bool force)
        {
            if (image == null) throw new ArgumentNullException("image");
            int chosen;
            int result = PixwellFilesApi.PixwellFilesFormatFor(Text(path), Text(format), out chosen);
            if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw Failure(result, path);
            IntPtr writer;
            result = PixwellFilesApi.PixwellFilesOpenWriter(chosen, Text(path), out writer);
            if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw Failure(result, path);
            try
            {
                AddPage(writer, image, path);
                result = PixwellFilesApi.PixwellFilesWriteFile(
                    writer, Text(path), force ? PixwellFilesApi.PIXWELL_FILES_FORCE : 0u);
                if (result == PixwellFilesApi.PIXWELL_FILES_E_OUT_OF_MEMORY) throw Failure(result, path);
                // Whatever code the writer gives, an output it could not write
                // (an existing file, a folder, no permission) is an IOException.
                if (result != PixwellFilesApi.PIXWELL_FILES_OK)
                    throw new IOException(Failure(result, path).Message);
            }
            finally
            {
                PixwellFilesApi.PixwellFilesCloseWriter(writer);
            }
        }

        /// <summary>Writes finished file bytes made elsewhere (ToBmp's, say) to
        /// `path` as the tool writes its outputs, by the file library's own
        /// code; an existing file is replaced only with `force` (IOException
        /// otherwise, the file kept).</summary>
        public static void WriteBytes(string path, byte[] bytes, bool force)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (bytes == null) throw new ArgumentNullException("bytes");
            int result = PixwellFilesApi.PixwellFilesWriteBytes(
                Text(path), bytes, (UIntPtr)(ulong)bytes.Length,
                force ? PixwellFilesApi.PIXWELL_FILES_FORCE : 0u);
            if (result == PixwellFilesApi.PIXWELL_FILES_E_OUT_OF_MEMORY) throw Failure(result, path);
            if (result != PixwellFilesApi.PIXWELL_FILES_OK)
                throw new IOException(Failure(result, path).Message);
        }

        private static void AddPage(IntPtr writer, PixwellImage image, string name)
        {
            byte[] rows = image.GetPixels();
            int unit = image.FileResolutionUnit;
            double x = image.FileResolutionX, y = image.FileResolutionY;
            if (unit == 0 && image.PelsPerMetreX > 0 && image.PelsPerMetreY > 0)
            {
                unit = 1;  // a BMP file's own pels per metre
                x = image.PelsPerMetreX;
                y = image.PelsPerMetreY;
            }
            byte[] icc = image.FileIccProfile;
            GCHandle pinRows = GCHandle.Alloc(rows, GCHandleType.Pinned);
            GCHandle pinIcc = icc != null ? GCHandle.Alloc(icc, GCHandleType.Pinned) : default(GCHandle);
            try
            {
                var page = new PixwellFilesApi.OutputPage
                {
                    Width = image.Width,
                    Height = image.Height,
                    BitsPerPixel = 8 * image.Channels,
                    TopDown = 1,
                    RowStride = (long)image.Width * image.Channels,
                    Rows = pinRows.AddrOfPinnedObject(),
                    ResolutionUnit = unit,
                    ResolutionX = x,
                    ResolutionY = y,
                    IccProfile = icc != null ? pinIcc.AddrOfPinnedObject() : IntPtr.Zero,
                    IccProfileSize = icc != null ? (uint)icc.Length : 0u,
                };
                int result = PixwellFilesApi.PixwellFilesAddPage(writer, ref page);
                if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw Failure(result, name);
            }
            finally
            {
                pinRows.Free();
                if (icc != null) pinIcc.Free();
            }
        }
    }
}
