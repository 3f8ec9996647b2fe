// Velbix for .NET and Mono: the 21 exports of Velbix.dll (libvelbix.so on
// Linux) and the host's settings (the message, the picture budget, the
// version) in one file to add to a project.
//
// Every argument and result of the exports is a 32-bit value, in 32- and in
// 64-bit processes alike: file names are ordinary strings (marshalled as
// 8-bit text: the ANSI code page on Windows, UTF-8 under Mono on Linux),
// window and bitmap handles are passed and returned as int. 64-bit Windows
// keeps every window and GDI handle within 32 bits, so
//     Vx.Handle(form.Handle)            an IntPtr handle to pass in
//     Vx.ToIntPtr(result)               a returned handle as an IntPtr
// convert without losing anything. A 64-bit process loads the 64-bit
// Velbix.dll, a 32-bit process the 32-bit one; the declarations are the same.
//
// On Linux, Mono finds libvelbix.so through a dllmap: copy Velbix.config
// (beside this file) next to the assembly you compile this file into, named
// after that assembly (MyViewer.exe.config for MyViewer.exe), or add its
// <dllmap> line to the assembly's existing config file or to ~/.mono/config.
// Windows needs no config file. The Linux-only host calls of libvelbix.so (a
// parent window, window and bitmap inspection) are in the class VxPortable.
//
// A service or batch program turns the modal message off before anything
// else: Vx.VXSetMessageHandler(null, IntPtr.Zero). A refused file then gives
// -1 at once instead of a box that waits for a click.
//
// -1 (Vx.Failed) is the failure value of every export.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Velbix
{
    public static class Vx
    {
        public const string Library = "Velbix.dll";
        public const int Failed = -1;

        // Window controls: a static control at (x, y) in `parent`; the
        // control's handle, or -1.
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXLoadImage(string file, string reserved, int parent, int x, int y);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXLoadSunkenImage(string file, string reserved, int parent, int x, int y);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXLoadSunken3DImage(string file, string reserved, int parent, int x, int y);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXLoadRaisedImage(string file, string reserved, int parent, int x, int y);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXLoadRaised3DImage(string file, string reserved, int parent, int x, int y);

        // A new bitmap handle (0 x 0 keeps the picture's own size); or -1.
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXLoadImageX(string file, string reserved, int width, int height);

        // The bitmap a control shows (0 when none).
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int VXGetStaticBitmapHandle(int control);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern int VXGetButtonBitmapHandle(int button);

        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXCreateBitmapButton(string file, string reserved, int parent, int x, int y,
                                                      int width, int height);

        // Zoomed: each side becomes side * percent / 100.
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXLoadZoomedImage(string file, string reserved, int parent, int x, int y, int percent);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXLoadSunkenZoomedImage(string file, string reserved, int parent, int x, int y,
                                                         int percent);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXLoadRaisedZoomedImage(string file, string reserved, int parent, int x, int y,
                                                         int percent);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXLoadZoomedImageX(string file, string reserved, int percent);

        // Width in the low 16 bits, height in the high 16 bits (see Width and
        // Height below); or -1.
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXGetDimensions(string file, string reserved);

        // Converts a file; the destination's extension picks the format. 1, or -1.
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXSaveImageX(string source, string destination, string reserved);

        // Writes a bitmap handle, which the library takes over and destroys
        // (also when the call fails). 1, or -1.
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXSaveDCImageX(string destination, string reserved, int bitmap, int grayscale,
                                                int smoothing, int progressive, int quality);

        // Effects: the bitmap handle is taken over and destroyed; the result is
        // written as a 24-bit BMP file whatever the name. 1, or -1 (also for a
        // spray amount below 0, a gamma of 0 or below and a fish-eye amount of 0).
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXGrayScale(int reserved, string file, int bitmap);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXSpray(int reserved, string file, int bitmap, int amount);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXNegativ(int reserved, string file, int bitmap);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXGamma(int reserved, string file, int bitmap, int gamma);
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int VXFisheye(int reserved, string file, int bitmap, int amount);

        // The host's settings (ordinals 22-24 of Velbix.dll).

        // The message handler: text and caption as UTF-8, rawText the exact
        // bytes (ANSI, Windows-1252) of the message. StdCall, as the 32-bit
        // DLL calls it (no difference elsewhere).
        [UnmanagedFunctionPointer(CallingConvention.StdCall)]
        public delegate void MessageHandler(IntPtr text, IntPtr caption, IntPtr rawText, uint rawLength, IntPtr user);

        // Where the message of a refused file goes: a handler, or null for no
        // message at all (the export returns -1 at once). Until the first call
        // it is the modal box on Windows and standard error on Linux. The
        // library keeps only the function pointer: keep the delegate alive
        // while it is set, or use SetMessageHandler below, which does.
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern void VXSetMessageHandler(MessageHandler handler, IntPtr user);

        // The picture budget in pixels for the whole process (0 restores the
        // default); returns the budget in force before the call.
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
        public static extern uint VXSetMaxPixels(uint maxPixels);

        // The library's version, "MAJOR.MINOR.PATCH".
        public static string VXGetVersion() { return Utf8(VXGetVersionText()); }
        [DllImport(Library, CallingConvention = CallingConvention.StdCall, EntryPoint = "VXGetVersion", ExactSpelling = true)]
        static extern IntPtr VXGetVersionText();  // a static string: never freed

        // Only held so that the collector leaves the installed delegate alive.
#pragma warning disable 414
        static MessageHandler kept;
#pragma warning restore 414

        // Sends the library's messages (text, caption) to `onMessage`; null
        // turns the message off.
        public static void SetMessageHandler(Action<string, string> onMessage)
        {
            if (onMessage == null)
            {
                VXSetMessageHandler(null, IntPtr.Zero);
                kept = null;
                return;
            }
            MessageHandler handler = delegate(IntPtr text, IntPtr caption, IntPtr raw, uint length, IntPtr user)
            {
                // An exception must not unwind into the library.
                try { onMessage(Utf8(text), Utf8(caption)); }
                catch (Exception e) { Console.Error.WriteLine(e); }
            };
            kept = handler;
            VXSetMessageHandler(handler, IntPtr.Zero);
        }

        // A zero-terminated UTF-8 string of the library.
        public static string Utf8(IntPtr text)
        {
            if (text == IntPtr.Zero) return null;
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) ++length;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Encoding.UTF8.GetString(bytes);
        }

        // The parts of a VXGetDimensions result.
        public static int Width(int dimensions) { return dimensions & 0xFFFF; }
        public static int Height(int dimensions) { return (dimensions >> 16) & 0xFFFF; }

        // A window or bitmap handle of the system as the 32-bit value the
        // exports take.
        public static int Handle(IntPtr handle) { return unchecked((int)handle.ToInt64()); }
        // A handle an export returned as the system's handle type (widened by
        // sign extension, as Windows widens handles).
        public static IntPtr ToIntPtr(int handle) { return new IntPtr(handle); }
    }

    // Linux only: the host calls libvelbix.so offers in place of the window
    // system (velbix_portable.h). Handles are the same 32-bit values the
    // exports take and return.
    public static class VxPortable
    {
        [StructLayout(LayoutKind.Sequential, CharSet = CharSet.Ansi)]
        public struct WindowInfo
        {
            [MarshalAs(UnmanagedType.ByValTStr, SizeConst = 32)]
            public string ClassName;  // "STATIC", "BUTTON" or "VelbixHost"
            public uint Style;
            public uint ExStyle;
            public int Parent;
            public int X, Y, Width, Height;
            public int Bitmap;  // the bitmap the control shows, 0 when none
        }

        // A top-level window to parent the controls; 0 on failure.
        [DllImport(Vx.Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int VXCreateParentWindow(int width, int height);
        // Destroys a window and its children (their bitmaps stay the host's).
        [DllImport(Vx.Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int VXDestroyWindow(int window);
        // 1, or 0 when `window` is no window.
        [DllImport(Vx.Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int VXGetWindowInfo(int window, out WindowInfo info);

        // A bitmap handle from pixels: 32 bits (blue, green, red, x) with a null
        // palette, or 1, 4, 8 bits with a palette of (blue, green, red, x)
        // entries, or 24 bits; rows top first, padded to 4 bytes. 0 on failure.
        [DllImport(Vx.Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int VXCreateBitmap(int width, int height, int bitsPerPixel, byte[] pixels, byte[] palette,
                                                int paletteCount);
        // 1, or 0 when `bitmap` is no bitmap.
        [DllImport(Vx.Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int VXGetBitmapSize(int bitmap, out int width, out int height);
        // The pixels as (blue, green, red, 0), rows top first; 1, or 0.
        [DllImport(Vx.Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int VXGetBitmapPixels(int bitmap, [Out] byte[] pixels, uint size);
        // 1 when deleted, 0 when `bitmap` is no bitmap.
        [DllImport(Vx.Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int VXDeleteBitmap(int bitmap);
        [DllImport(Vx.Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int VXLiveBitmapCount();
        [DllImport(Vx.Library, CallingConvention = CallingConvention.Cdecl, ExactSpelling = true)]
        public static extern int VXLiveWindowCount();
        // The pixels of a bitmap handle as (blue, green, red, 0), rows top
        // first; null when it is no bitmap.
        public static byte[] Pixels(int bitmap)
        {
            int width, height;
            if (VXGetBitmapSize(bitmap, out width, out height) == 0) return null;
            byte[] pixels = new byte[(long)width * height * 4];
            return VXGetBitmapPixels(bitmap, pixels, (uint)pixels.Length) == 1 ? pixels : null;
        }
    }
}
