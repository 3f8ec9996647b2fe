{ Velbix for Free Pascal and Delphi: the 21 exports of Velbix.dll on Windows
  (stdcall) and of libvelbix.so on Linux (cdecl), and the host's settings (the
  message, the picture budget, the version), in one unit.

  Every argument and result is a 32-bit value: file names are zero-terminated
  8-bit strings (PAnsiChar; pass nil for the reserved ones), window and bitmap
  handles are LongInt, in 32- and 64-bit programs alike (64-bit Windows keeps
  every window and GDI handle within 32 bits: pass LongInt(Form.Handle) and
  take HWND(Result) back). -1 (VX_FAILED) is the failure value of every export.

  On Linux link with the library in the linker's path (fpc -Fl<dir>) and let
  the loader find libvelbix.so.1 at run time (installed, LD_LIBRARY_PATH, or
  -k-rpath=<dir>). The Linux-only host calls of libvelbix.so (a parent window,
  window and bitmap inspection) are declared at the end.

  A service or batch program turns the modal message off before anything else:
  VXSetMessageHandler(nil, nil). A refused file then gives -1 at once instead of
  a box that waits for a click. }
unit Velbix;

{$IFDEF FPC}
  {$MODE OBJFPC}
  {$PACKRECORDS C}
{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  VelbixLibrary = 'Velbix.dll';
{$ELSE}
  VelbixLibrary = 'velbix';
{$ENDIF}
  VX_FAILED = -1;

type
  TVXHandle = LongInt;
  { The message of a refused file: Text and Caption in UTF-8, RawText the exact
    bytes (ANSI, Windows-1252). stdcall on Windows, as the 32-bit DLL calls it. }
  TVXMessageHandler = procedure(Text, Caption, RawText: PAnsiChar; RawLength: LongWord; User: Pointer);
    {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF};

{ Window controls: a static control at (X, Y) in Parent; its handle, or -1. }
function VXLoadImage(FileName, Reserved: PAnsiChar; Parent: TVXHandle; X, Y: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXLoadImage';
function VXLoadSunkenImage(FileName, Reserved: PAnsiChar; Parent: TVXHandle; X, Y: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXLoadSunkenImage';
function VXLoadSunken3DImage(FileName, Reserved: PAnsiChar; Parent: TVXHandle; X, Y: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXLoadSunken3DImage';
function VXLoadRaisedImage(FileName, Reserved: PAnsiChar; Parent: TVXHandle; X, Y: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXLoadRaisedImage';
function VXLoadRaised3DImage(FileName, Reserved: PAnsiChar; Parent: TVXHandle; X, Y: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXLoadRaised3DImage';

{ A new bitmap handle; a width or height of 0 keeps the picture's own. -1 on failure. }
function VXLoadImageX(FileName, Reserved: PAnsiChar; Width, Height: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXLoadImageX';

{ The bitmap handle a control shows (0 when none). }
function VXGetStaticBitmapHandle(Control: TVXHandle): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXGetStaticBitmapHandle';
function VXGetButtonBitmapHandle(Button: TVXHandle): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXGetButtonBitmapHandle';

function VXCreateBitmapButton(FileName, Reserved: PAnsiChar; Parent: TVXHandle; X, Y, Width, Height: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXCreateBitmapButton';

{ Zoomed: each side becomes side * Percent div 100. }
function VXLoadZoomedImage(FileName, Reserved: PAnsiChar; Parent: TVXHandle; X, Y, Percent: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXLoadZoomedImage';
function VXLoadSunkenZoomedImage(FileName, Reserved: PAnsiChar; Parent: TVXHandle; X, Y, Percent: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXLoadSunkenZoomedImage';
function VXLoadRaisedZoomedImage(FileName, Reserved: PAnsiChar; Parent: TVXHandle; X, Y, Percent: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXLoadRaisedZoomedImage';
function VXLoadZoomedImageX(FileName, Reserved: PAnsiChar; Percent: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXLoadZoomedImageX';

{ Width in the low 16 bits, height in the high 16 bits (VXWidth, VXHeight); or -1. }
function VXGetDimensions(FileName, Reserved: PAnsiChar): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXGetDimensions';

{ Converts a file; the destination's extension picks the format. 1, or -1. }
function VXSaveImageX(Source, Destination, Reserved: PAnsiChar): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXSaveImageX';

{ Writes a bitmap handle, which the library takes over and destroys (also
  when the call fails). 1, or -1. }
function VXSaveDCImageX(Destination, Reserved: PAnsiChar; Bitmap: TVXHandle;
  GrayScale, Smoothing, Progressive, Quality: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXSaveDCImageX';

{ Effects: the bitmap handle is taken over and destroyed, the result written
  as a 24-bit BMP file whatever the name. 1, or -1 (also for a spray amount
  below 0, a gamma of 0 or below and a fish-eye amount of 0). }
function VXGrayScale(Reserved: LongInt; FileName: PAnsiChar; Bitmap: TVXHandle): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXGrayScale';
function VXSpray(Reserved: LongInt; FileName: PAnsiChar; Bitmap: TVXHandle; Amount: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXSpray';
function VXNegativ(Reserved: LongInt; FileName: PAnsiChar; Bitmap: TVXHandle): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXNegativ';
function VXGamma(Reserved: LongInt; FileName: PAnsiChar; Bitmap: TVXHandle; Gamma: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXGamma';
function VXFisheye(Reserved: LongInt; FileName: PAnsiChar; Bitmap: TVXHandle; Amount: LongInt): LongInt;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXFisheye';

{ The host's settings (ordinals 22-24 of Velbix.dll), for the whole process. }
{ Where the message of a refused file goes: Handler, or nil for no message at
  all (the export returns -1 at once). Until the first call it is the modal
  box on Windows and standard error on Linux. }
procedure VXSetMessageHandler(Handler: TVXMessageHandler; User: Pointer);
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXSetMessageHandler';
{ The picture budget in pixels (0 restores the default); returns the budget in
  force before the call. }
function VXSetMaxPixels(MaxPixels: LongWord): LongWord;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXSetMaxPixels';
{ The library's version, 'MAJOR.MINOR.PATCH': a static string, never freed. }
function VXGetVersion: PAnsiChar;
  {$IFDEF MSWINDOWS}stdcall{$ELSE}cdecl{$ENDIF}; external VelbixLibrary name 'VXGetVersion';

{ The parts of a VXGetDimensions result. }
function VXWidth(Dimensions: LongInt): LongInt;
function VXHeight(Dimensions: LongInt): LongInt;

{$IFNDEF MSWINDOWS}
{ Linux only: the host calls libvelbix.so offers in place of the window system. }
type
  TVXWindowInfo = record
    ClassName: array[0..31] of AnsiChar; { 'STATIC', 'BUTTON' or 'VelbixHost' }
    Style: LongWord;
    ExStyle: LongWord;
    Parent: TVXHandle;
    X, Y, Width, Height: LongInt;
    Bitmap: TVXHandle;                   { the bitmap the control shows, 0 when none }
  end;

{ A top-level window to parent the controls; 0 on failure. }
function VXCreateParentWindow(Width, Height: LongInt): TVXHandle; cdecl; external VelbixLibrary;
{ Destroys a window and its children (their bitmaps stay the host's). }
function VXDestroyWindow(Window: TVXHandle): LongInt; cdecl; external VelbixLibrary;
{ 1, or 0 when Window is no window. }
function VXGetWindowInfo(Window: TVXHandle; out Info: TVXWindowInfo): LongInt; cdecl; external VelbixLibrary;
{ A bitmap handle from 32-bit pixels (blue, green, red, x; rows top first) with
  no palette, or 1, 4, 8 or 24 bits with a palette of PaletteCount (blue,
  green, red, x) entries for up to 8 bits; rows padded to 4 bytes. 0 on failure. }
function VXCreateBitmap(Width, Height, BitsPerPixel: LongInt; Pixels: Pointer; Palette: PByte;
  PaletteCount: LongInt): TVXHandle; cdecl; external VelbixLibrary;
{ 1, or 0 when Bitmap is no bitmap. }
function VXGetBitmapSize(Bitmap: TVXHandle; out Width, Height: LongInt): LongInt; cdecl; external VelbixLibrary;
{ The pixels as (blue, green, red, 0), rows top first, Width * Height * 4 bytes. 1, or 0. }
function VXGetBitmapPixels(Bitmap: TVXHandle; Pixels: Pointer; Size: LongWord): LongInt; cdecl; external VelbixLibrary;
{ 1 when deleted, 0 when Bitmap is no bitmap. }
function VXDeleteBitmap(Bitmap: TVXHandle): LongInt; cdecl; external VelbixLibrary;
function VXLiveBitmapCount: LongInt; cdecl; external VelbixLibrary;
function VXLiveWindowCount: LongInt; cdecl; external VelbixLibrary;
{$ENDIF}

implementation

function VXWidth(Dimensions: LongInt): LongInt;
begin
  Result := Dimensions and $FFFF;
end;

function VXHeight(Dimensions: LongInt): LongInt;
begin
  Result := (Dimensions shr 16) and $FFFF;
end;

end.
