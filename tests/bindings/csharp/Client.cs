// A host written against bindings/csharp/Velbix.cs, run by Mono against
// libvelbix.so: every call goes through the binding's declarations, and every
// result is checked against what the picture files themselves say.
//
// Usage: mono Client.exe SAMPLES_DIR SCRATCH_DIR. Exit status 0 when every
// check held, 1 otherwise (each failed check is printed).
using System;
using System.Collections.Generic;
using System.IO;
using Velbix;

static class Client
{
    static int failures;
    static int checks;
    static string version;  // the version the library was built as

    static void Check(bool ok, string what)
    {
        ++checks;
        if (ok) return;
        ++failures;
        Console.Error.WriteLine("FAILED: " + what);
    }

    static void Equal<T>(T got, T want, string what)
    {
        Check(EqualityComparer<T>.Default.Equals(got, want), what + ": got " + got + ", want " + want);
    }

    // A 24-bit uncompressed BMP file read here, independently of the library:
    // (blue, green, red, 0) per pixel, rows top first.
    static byte[] ReadBmp24(string path, out int width, out int height)
    {
        byte[] file = File.ReadAllBytes(path);
        int offset = BitConverter.ToInt32(file, 10);
        width = BitConverter.ToInt32(file, 18);
        int h = BitConverter.ToInt32(file, 22);
        if (BitConverter.ToInt16(file, 28) != 24 || BitConverter.ToInt32(file, 30) != 0)
            throw new InvalidDataException(path + " is no uncompressed 24-bit BMP file");
        height = Math.Abs(h);
        int stride = (width * 3 + 3) & ~3;
        byte[] pixels = new byte[width * height * 4];
        for (int y = 0; y < height; ++y)
        {
            int row = offset + (h > 0 ? height - 1 - y : y) * stride;
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c) pixels[(y * width + x) * 4 + c] = file[row + x * 3 + c];
        }
        return pixels;
    }

    static bool SamePixels(byte[] a, byte[] b)
    {
        if (a == null || b == null || a.Length != b.Length) return false;
        for (int i = 0; i < a.Length; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }

    static int Main(string[] args)
    {
        if (args.Length != 3)
        {
            Console.Error.WriteLine("usage: Client.exe SAMPLES_DIR SCRATCH_DIR VERSION");
            return 2;
        }
        string samples = args[0], scratch = args[1];
        version = args[2];
        if (Directory.Exists(scratch)) Directory.Delete(scratch, true);
        Directory.CreateDirectory(scratch);
        try
        {
            Run(samples, scratch);
        }
        catch (Exception e)
        {
            // A missing library or entry point, a marshalling fault: a failure.
            Console.Error.WriteLine("FAILED: " + e);
            return 1;
        }
        Console.WriteLine("C# client: " + (checks - failures) + " passed, " + failures + " failed");
        return failures == 0 ? 0 : 1;
    }

    static void Run(string samples, string scratch)
    {
        string wheelBmp = Path.Combine(samples, "bmp_rgb24_wheel.bmp");
        int bmpWidth, bmpHeight;
        byte[] wheel = ReadBmp24(wheelBmp, out bmpWidth, out bmpHeight);
        int liveBitmaps = VxPortable.VXLiveBitmapCount(), liveWindows = VxPortable.VXLiveWindowCount();

        // Sizes of pictures in several formats, packed width + 65536 * height.
        string[,] sizes = {
            {"bmp_rgb24_wheel.bmp", "80", "60"}, {"jpg_colour_wheel.jpg", "80", "60"},
            {"tif_packbits_be_xor.tif", "96", "64"}, {"gif_interlaced_rings.gif", "100", "80"},
        };
        for (int i = 0; i < sizes.GetLength(0); ++i)
        {
            int dims = Vx.VXGetDimensions(Path.Combine(samples, sizes[i, 0]), null);
            Equal(dims, int.Parse(sizes[i, 1]) + 65536 * int.Parse(sizes[i, 2]), "VXGetDimensions " + sizes[i, 0]);
            Equal(Vx.Width(dims), int.Parse(sizes[i, 1]), "Vx.Width " + sizes[i, 0]);
            Equal(Vx.Height(dims), int.Parse(sizes[i, 2]), "Vx.Height " + sizes[i, 0]);
        }

        // A bitmap handle at the picture's own size carries the file's pixels;
        // it is the host's to delete, once.
        int bitmap = Vx.VXLoadImageX(wheelBmp, "ignored", 0, 0);
        Check(bitmap != Vx.Failed && bitmap != 0, "VXLoadImageX gives a handle");
        int w, h;
        Equal(VxPortable.VXGetBitmapSize(bitmap, out w, out h), 1, "VXGetBitmapSize of the handle");
        Equal(w + "x" + h, bmpWidth + "x" + bmpHeight, "size of the loaded bitmap");
        Check(SamePixels(VxPortable.Pixels(bitmap), wheel), "VXLoadImageX pixels equal the BMP file's");
        Equal(VxPortable.VXDeleteBitmap(bitmap), 1, "VXDeleteBitmap");
        Equal(VxPortable.VXDeleteBitmap(bitmap), 0, "VXDeleteBitmap of a deleted handle");

        // Stretched and zoomed handles.
        bitmap = Vx.VXLoadImageX(wheelBmp, null, 33, 17);
        Equal(VxPortable.VXGetBitmapSize(bitmap, out w, out h), 1, "stretched handle");
        Equal(w + "x" + h, "33x17", "VXLoadImageX 33 x 17");
        VxPortable.VXDeleteBitmap(bitmap);
        bitmap = Vx.VXLoadZoomedImageX(wheelBmp, null, 150);
        Equal(VxPortable.VXGetBitmapSize(bitmap, out w, out h), 1, "zoomed handle");
        Equal(w + "x" + h, "120x90", "VXLoadZoomedImageX 150%");
        VxPortable.VXDeleteBitmap(bitmap);

        // Conversion to a file whose name is not ASCII: the name reaches the
        // library as the same bytes .NET uses for the file system.
        string tga = Path.Combine(scratch, "R\u00e4der.tga");
        Equal(Vx.VXSaveImageX(wheelBmp, tga, null), 1, "VXSaveImageX to .tga");
        Check(File.Exists(tga), "VXSaveImageX wrote " + tga);
        Equal(Vx.VXGetDimensions(tga, null), 80 + 65536 * 60, "VXGetDimensions of the written TGA");
        bitmap = Vx.VXLoadImageX(tga, null, 0, 0);
        Check(SamePixels(VxPortable.Pixels(bitmap), wheel), "the TGA file holds the same pixels");
        VxPortable.VXDeleteBitmap(bitmap);
        // No writer for GIF: nothing is written, yet the conversion counts as done.
        Equal(Vx.VXSaveImageX(wheelBmp, Path.Combine(scratch, "none.gif"), null), 1, "VXSaveImageX to .gif");
        Check(!File.Exists(Path.Combine(scratch, "none.gif")), "no GIF file is written");

        // A missing file: -1, and the message goes to the handler.
        var messages = new List<string>();
        Vx.SetMessageHandler(delegate(string text, string caption) { messages.Add(caption + "|" + text); });
        GC.Collect();  // the binding keeps the delegate alive
        GC.WaitForPendingFinalizers();
        string missing = Path.Combine(scratch, "missing.jpg");
        Equal(Vx.VXGetDimensions(missing, null), Vx.Failed, "VXGetDimensions of a missing file");
        Equal(Vx.VXLoadImageX(missing, null, 0, 0), Vx.Failed, "VXLoadImageX of a missing file");
        Equal(Vx.VXSaveImageX(Path.Combine(samples, "bmp_rgb24_wheel.xyz"), tga, null), Vx.Failed,
              "VXSaveImageX of an unsupported extension");
        Equal(messages.Count, 3, "messages shown");
        if (messages.Count > 0)
            Equal(messages[0], "Fehler|Nicht unterst\u00fctztes Dateiformat \n" + missing.ToUpperInvariant() +
                               "\nBild kann nicht geladen werden", "the message");

        // Effects: a handle in, a 24-bit BMP file out; the handle is gone.
        byte[] two = {30, 20, 10, 0, 0, 64, 128, 0};  // (r, g, b) = (10, 20, 30) and (128, 64, 0)
        string negFile = Path.Combine(scratch, "negative.bmp");
        bitmap = VxPortable.VXCreateBitmap(2, 1, 32, two, null, 0);
        Check(bitmap != 0, "VXCreateBitmap");
        Equal(Vx.VXNegativ(0, negFile, bitmap), 1, "VXNegativ");
        Equal(VxPortable.VXGetBitmapSize(bitmap, out w, out h), 0, "the effect destroyed the handle");
        byte[] negative = ReadBmp24(negFile, out w, out h);
        Check(SamePixels(negative, new byte[] {225, 235, 245, 0, 255, 191, 127, 0}), "VXNegativ pixels");
        string gammaFile = Path.Combine(scratch, "gamma.jpg");
        Equal(Vx.VXGamma(0, gammaFile, VxPortable.VXCreateBitmap(2, 1, 32, two, null, 0), 2), 1, "VXGamma 2");
        // 255 * (v / 255)^2 rounded: 30 -> 4, 20 -> 2, 10 -> 0, 128 -> 64, 64 -> 16; a BMP file despite ".jpg".
        Check(SamePixels(ReadBmp24(gammaFile, out w, out h), new byte[] {4, 2, 0, 0, 0, 16, 64, 0}), "VXGamma pixels");
        string refused = Path.Combine(scratch, "refused.bmp");
        Equal(Vx.VXGamma(0, refused, VxPortable.VXCreateBitmap(2, 1, 32, two, null, 0), 0), Vx.Failed, "VXGamma 0");
        Equal(Vx.VXSpray(0, refused, VxPortable.VXCreateBitmap(2, 1, 32, two, null, 0), -1), Vx.Failed, "VXSpray -1");
        Check(!File.Exists(refused), "a refused effect writes no file");

        Equal(Vx.VXGetVersion(), version, "VXGetVersion");
        // The picture budget: an 80 x 60 picture is refused under 4800 pixels.
        uint budget = Vx.VXSetMaxPixels(4799);
        Check(budget >= 4800, "the default budget holds the sample");
        Equal(Vx.VXLoadImageX(wheelBmp, null, 0, 0), Vx.Failed, "VXLoadImageX above the budget");
        Equal(Vx.VXSetMaxPixels(4800), 4799u, "VXSetMaxPixels returns the budget before");
        bitmap = Vx.VXLoadImageX(wheelBmp, null, 0, 0);
        Check(bitmap != Vx.Failed, "VXLoadImageX at the budget");
        VxPortable.VXDeleteBitmap(bitmap);
        Vx.VXSetMaxPixels(0);

        // A bitmap handle saved as a JPEG file.
        bitmap = Vx.VXLoadImageX(wheelBmp, null, 0, 0);
        string jpg = Path.Combine(scratch, "dc.jpg");
        Equal(Vx.VXSaveDCImageX(jpg, null, bitmap, 0, 0, 1, 75), 1, "VXSaveDCImageX");
        Equal(Vx.VXGetDimensions(jpg, null), 80 + 65536 * 60, "VXGetDimensions of the saved JPEG");

        // Controls in a parent window.
        int parent = VxPortable.VXCreateParentWindow(320, 240);
        Check(parent != 0, "VXCreateParentWindow");
        int control = Vx.VXLoadSunkenImage(wheelBmp, null, parent, 5, 7);
        Check(control != Vx.Failed && control != 0, "VXLoadSunkenImage gives a control");
        VxPortable.WindowInfo info;
        Equal(VxPortable.VXGetWindowInfo(control, out info), 1, "VXGetWindowInfo of the control");
        Equal(info.ClassName, "STATIC", "control class");
        Equal(info.Parent, parent, "control parent");
        Equal(info.X + "," + info.Y, "5,7", "control position");
        Equal(info.Bitmap, Vx.VXGetStaticBitmapHandle(control), "VXGetStaticBitmapHandle");
        Check(SamePixels(VxPortable.Pixels(info.Bitmap), wheel), "the control shows the picture");
        int button = Vx.VXCreateBitmapButton(wheelBmp, null, parent, 0, 0, 40, 30);
        VxPortable.WindowInfo buttonInfo;
        Equal(VxPortable.VXGetWindowInfo(button, out buttonInfo), 1, "VXGetWindowInfo of the button");
        Equal(buttonInfo.ClassName, "BUTTON", "button class");
        int buttonBitmap = Vx.VXGetButtonBitmapHandle(button);
        Equal(VxPortable.VXGetBitmapSize(buttonBitmap, out w, out h), 1, "button bitmap");
        Equal(w + "x" + h, "40x30", "button bitmap size");
        Equal(Vx.VXLoadImage(missing, null, parent, 0, 0), Vx.Failed, "VXLoadImage of a missing file");
        Equal(messages.Count, 4, "messages shown");
        // Turned off: -1 and no message at all.
        Vx.SetMessageHandler(null);
        Equal(Vx.VXGetDimensions(missing, null), Vx.Failed, "VXGetDimensions of a missing file, message off");
        Equal(messages.Count, 4, "no message once turned off");
        int shown = info.Bitmap;
        Equal(VxPortable.VXDestroyWindow(parent), 1, "VXDestroyWindow");
        Equal(VxPortable.VXGetWindowInfo(control, out info), 0, "the control went with its parent");
        Equal(VxPortable.VXLiveWindowCount(), liveWindows, "no window left");
        // The bitmaps the controls showed are the host's to delete.
        Equal(VxPortable.VXDeleteBitmap(shown), 1, "delete the control's bitmap");
        Equal(VxPortable.VXDeleteBitmap(buttonBitmap), 1, "delete the button's bitmap");
        Equal(VxPortable.VXLiveBitmapCount(), liveBitmaps, "no bitmap left");
    }
}
