// The file library (PixwellFiles.h) from .NET: BMP, PNG, TIFF and JPEG
// files decoded and encoded, and PDF files written, by the very code the
// tool uses, so a picture read, processed and written here gives the tool's
// bytes.
using System;
using System.Collections.Generic;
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

        public const int PIXWELL_FILES_BMP = 1;
        public const int PIXWELL_FILES_PNG = 2;
        public const int PIXWELL_FILES_TIFF = 3;
        public const int PIXWELL_FILES_JPEG = 4;
        public const int PIXWELL_FILES_PDF = 5;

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

        // The file library words its hints for the tool's command line; here
        // they name this binding's arguments.
        private static readonly string[,] ToolWords =
        {
            { "(use --force to overwrite it)", "(pass overwrite: true to replace it)" },
            { "(use --force to write to it)", "(pass overwrite: true to write to it)" },
            { ", or give --format tiff)", ", or give the format \"tiff\" or \"pdf\")" },
            { ", or give --format)", ", or give the format argument)" },
            { "--format ", "format " },
        };

        internal static string InDotNetTerms(string message)
        {
            for (int row = 0; row < ToolWords.GetLength(0); ++row)
                message = message.Replace(ToolWords[row, 0], ToolWords[row, 1]);
            return message;
        }

        private static Exception Failure(int result, string name)
        {
            string message = Marshal.PtrToStringAnsi(PixwellFilesApi.PixwellFilesLastMessage());
            if (string.IsNullOrEmpty(message)) message = name + ": failed (" + result + ")";
            message = InDotNetTerms(message);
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
            image.SetChannels(page.Channels);  // a new picture, not a cleaned one
            byte[] icc = null;
            if (page.IccProfile != IntPtr.Zero && page.IccProfileSize > 0)
            {
                icc = new byte[page.IccProfileSize];
                Marshal.Copy(page.IccProfile, icc, 0, icc.Length);
            }
            image.SetFileResolution(page.ResolutionUnit, page.ResolutionX, page.ResolutionY, icc);
        }

        /// <summary>Writes the picture to `path` in `format` ("bmp", "png",
        /// "tiff", "jpeg", "pdf"), or the format its extension names (BMP without
        /// one), as the tool writes its outputs: to a temporary file renamed into
        /// place; an existing file is replaced only with `overwrite` (IOException
        /// otherwise, the file kept).</summary>
        public static void Save(PixwellImage image, string path, string format, bool overwrite)
        {
            if (image == null) throw new ArgumentNullException("image");
            SaveAll(path, new[] { image }, 0, format, overwrite);
        }

        /// <summary>Save at `bits` a pixel: 1 writes a 1-bit file (G4 TIFF, 1-bit PNG or
        /// BMP, a PDF page of a G4 image) made by Binarize with `method`, by default
        /// the tool's rule (image.BilevelMethod); 8 writes a color picture as gray; 0
        /// as the picture is. A 1-bit JPEG is refused with ArgumentException before
        /// any work: JPEG has no 1-bit form.</summary>
        public static void Save(PixwellImage image, string path, int bits, string format = null,
                                bool overwrite = false, BinarizeMethod? method = null)
        {
            if (image == null) throw new ArgumentNullException("image");
            SaveAll(path, new[] { image }, bits, format, overwrite, method);
        }

        /// <summary>Writes the images as the pages of one file, a multi-page TIFF
        /// or a PDF (one page each; any format for a single image), at `bits` a
        /// pixel as Save takes it, by the file library's writer: each page is
        /// handed over as it comes, so a sequence of images is never held whole.
        /// More than one image for another format, and a 1-bit JPEG, are refused
        /// with ArgumentException before any work.</summary>
        public static void SaveAll(string path, IEnumerable<PixwellImage> images, int bits = 0,
                                   string format = null, bool overwrite = false,
                                   BinarizeMethod? method = null)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (images == null) throw new ArgumentNullException("images");
            if (bits != 0 && bits != 1 && bits != 8)
                throw new ArgumentOutOfRangeException("bits", "1, 8, or 0 for the picture's own");
            if (method != null && bits != 1)
                throw new ArgumentException("method is the 1-bit rule: it needs bits 1");
            int chosen;
            int result = PixwellFilesApi.PixwellFilesFormatFor(Text(path), Text(format), out chosen);
            if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw Failure(result, path);
            if (bits == 1 && chosen == PixwellFilesApi.PIXWELL_FILES_JPEG)
                throw new ArgumentException(path + ": 1-bit pages are not written as JPEG (name " +
                                            "the output .png, .tif, .pdf or .bmp)");
            var collection = images as ICollection<PixwellImage>;
            int count = collection != null ? collection.Count : -1;
            bool manyPages = chosen == PixwellFilesApi.PIXWELL_FILES_TIFF ||
                             chosen == PixwellFilesApi.PIXWELL_FILES_PDF;
            if (count == 0) throw new ArgumentException(path + ": no image to write");
            if (count > 1 && !manyPages)
                throw new ArgumentException(path + ": " + count + " pages: only a TIFF or PDF " +
                                            "file holds more than one (name it .tif or .pdf)");
            uint flags = overwrite ? PixwellFilesApi.PIXWELL_FILES_FORCE : 0u;
            // Refused before any work; writing decides again.
            result = PixwellFilesApi.PixwellFilesCheckOutput(Text(path), flags);
            if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw OutputFailure(result, path);
            IntPtr writer;
            result = PixwellFilesApi.PixwellFilesOpenWriter(chosen, Text(path), out writer);
            if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw Failure(result, path);
            try
            {
                // TIFF pages are numbered "n of count" as the tool numbers them.
                if (count > 0 && chosen == PixwellFilesApi.PIXWELL_FILES_TIFF)
                {
                    result = PixwellFilesApi.PixwellFilesSetPageCount(writer, count);
                    if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw Failure(result, path);
                }
                int added = 0;
                foreach (PixwellImage image in images)
                {
                    if (image == null) throw new ArgumentException("images holds a null image");
                    AddPage(writer, image, bits, method, path);
                    ++added;
                }
                if (added == 0) throw new ArgumentException(path + ": no image to write");
                result = PixwellFilesApi.PixwellFilesWriteFile(writer, Text(path), flags);
                if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw OutputFailure(result, path);
            }
            finally
            {
                PixwellFilesApi.PixwellFilesCloseWriter(writer);
            }
        }

        // Whatever code the writer gives, an output it could not write (an
        // existing file, a folder, no permission) is an IOException.
        private static Exception OutputFailure(int result, string path)
        {
            Exception failure = Failure(result, path);
            if (result == PixwellFilesApi.PIXWELL_FILES_E_OUT_OF_MEMORY) return failure;
            return failure as IOException ?? new IOException(failure.Message);
        }

        /// <summary>Writes finished file bytes made elsewhere (ToBmp's, say) to
        /// `path` as the tool writes its outputs, by the file library's own
        /// code; an existing file is replaced only with `overwrite` (IOException
        /// otherwise, the file kept).</summary>
        public static void WriteBytes(string path, byte[] bytes, bool overwrite)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (bytes == null) throw new ArgumentNullException("bytes");
            int result = PixwellFilesApi.PixwellFilesWriteBytes(
                Text(path), bytes, (UIntPtr)(ulong)bytes.Length,
                overwrite ? PixwellFilesApi.PIXWELL_FILES_FORCE : 0u);
            if (result != PixwellFilesApi.PIXWELL_FILES_OK) throw OutputFailure(result, path);
        }

        private static void AddPage(IntPtr writer, PixwellImage image, int bits,
                                    BinarizeMethod? method, string name)
        {
            int width = image.Width, height = image.Height, channels = image.Channels;
            byte[] rows = image.GetPixels();
            int bitsPerPixel = 8 * channels;
            long rowStride = (long)width * channels;
            byte[] icc = image.FileIccProfile;
            // A converted page carries no color profile, as the tool writes it.
            if (bits == 1)
            {
                rows = PixwellConvert.Binarize(rows, width, height, width * channels, channels,
                                               method ?? image.BilevelMethod);
                bitsPerPixel = 1;
                rowStride = (width + 7) / 8;
                icc = null;
            }
            else if (bits == 8)
            {
                if (channels == 3) rows = PixwellConvert.ToGray(rows, width, height, width * 3);
                bitsPerPixel = 8;
                rowStride = width;
                icc = null;
            }
            int unit = image.FileResolutionUnit;
            double x = image.FileResolutionX, y = image.FileResolutionY;
            if (unit == 0 && image.PelsPerMetreX > 0 && image.PelsPerMetreY > 0)
            {
                unit = 1;  // a BMP file's own pels per metre
                x = image.PelsPerMetreX;
                y = image.PelsPerMetreY;
            }
            GCHandle pinRows = GCHandle.Alloc(rows, GCHandleType.Pinned);
            GCHandle pinIcc = icc != null ? GCHandle.Alloc(icc, GCHandleType.Pinned) : default(GCHandle);
            try
            {
                var page = new PixwellFilesApi.OutputPage
                {
                    Width = width,
                    Height = height,
                    BitsPerPixel = bitsPerPixel,
                    TopDown = 1,
                    RowStride = rowStride,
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
