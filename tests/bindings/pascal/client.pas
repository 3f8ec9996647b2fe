{ A host written against bindings/pascal/Velbix.pas, run against
  libvelbix.so: every call goes through the unit's declarations, and the
  results are checked against what the picture files themselves say.

  Usage: client SAMPLES_DIR SCRATCH_DIR VERSION. Exit status 0 when every check held,
  1 otherwise (each failed check is printed). }
program client;

{$MODE OBJFPC}{$H+}

uses
  SysUtils, Classes, Velbix;

var
  Checks, Failures: Integer;
  Messages: TStringList;

procedure Check(Ok: Boolean; const What: string);
begin
  Inc(Checks);
  if Ok then Exit;
  Inc(Failures);
  WriteLn(StdErr, 'FAILED: ', What);
end;

procedure Equal(Got, Want: Int64; const What: string);
begin
  Check(Got = Want, What + ': got ' + IntToStr(Got) + ', want ' + IntToStr(Want));
end;

procedure EqualText(const Got, Want, What: string);
begin
  Check(Got = Want, What + ': got "' + Got + '", want "' + Want + '"');
end;

procedure OnMessage(Text, Caption, RawText: PAnsiChar; RawLength: LongWord; User: Pointer); cdecl;
var
  Raw: AnsiString;
begin
  SetString(Raw, RawText, RawLength);
  TStringList(User).Add(string(Caption) + '|' + string(Text) + '|' + Raw);
end;

{ A 24-bit uncompressed BMP file read here, independently of the library, as
  (blue, green, red, 0) per pixel, rows top first. }
function ReadBmp24(const Path: string; out Width, Height: LongInt): TBytes;
var
  F: TBytes;
  Stream: TFileStream;
  Offset, H, Stride, X, Y, C, Row: LongInt;
  function U16(At: Integer): LongInt; begin Result := F[At] or (F[At + 1] shl 8); end;
  function I32(At: Integer): LongInt; begin Result := LongInt(LongWord(U16(At)) or (LongWord(U16(At + 2)) shl 16)); end;
begin
  Result := nil;
  Stream := TFileStream.Create(Path, fmOpenRead);
  try
    SetLength(F, Stream.Size);
    Stream.ReadBuffer(F[0], Length(F));
  finally
    Stream.Free;
  end;
  if (U16(28) <> 24) or (I32(30) <> 0) then raise Exception.Create(Path + ' is no uncompressed 24-bit BMP file');
  Offset := I32(10);
  Width := I32(18);
  H := I32(22);
  Height := Abs(H);
  Stride := (Width * 3 + 3) and not 3;
  SetLength(Result, Width * Height * 4);
  FillChar(Result[0], Length(Result), 0);
  for Y := 0 to Height - 1 do
  begin
    if H > 0 then Row := Offset + (Height - 1 - Y) * Stride else Row := Offset + Y * Stride;
    for X := 0 to Width - 1 do
      for C := 0 to 2 do Result[(Y * Width + X) * 4 + C] := F[Row + X * 3 + C];
  end;
end;

function Pixels(Bitmap: TVXHandle): TBytes;
var
  W, H: LongInt;
begin
  Result := nil;
  if VXGetBitmapSize(Bitmap, W, H) <> 1 then Exit;
  SetLength(Result, W * H * 4);
  if VXGetBitmapPixels(Bitmap, @Result[0], Length(Result)) <> 1 then Result := nil;
end;

function SameBytes(const A, B: TBytes): Boolean;
begin
  Result := (Length(A) = Length(B)) and (Length(A) > 0) and CompareMem(@A[0], @B[0], Length(A));
end;

function Bytes(const Values: array of Byte): TBytes;
var
  I: Integer;
begin
  Result := nil;
  SetLength(Result, Length(Values));
  for I := 0 to High(Values) do Result[I] := Values[I];
end;

procedure Run(const Samples, Scratch: string);
const
  Sizes: array[0..3] of record Name: string; W, H: LongInt; end = (
    (Name: 'bmp_rgb24_wheel.bmp'; W: 80; H: 60), (Name: 'jpg_colour_wheel.jpg'; W: 80; H: 60),
    (Name: 'pcx_rgb24_rings.pcx'; W: 100; H: 80), (Name: 'tga_rle_wheel.tga'; W: 80; H: 60));
  Two: array[0..7] of Byte = (30, 20, 10, 0, 0, 64, 128, 0); { (r, g, b) = (10, 20, 30), (128, 64, 0) }
var
  WheelBmp, Tif, Missing, NegFile, Refused: AnsiString;
  Wheel: TBytes;
  I, Dims, Bitmap, W, H, BmpW, BmpH, LiveBitmaps, Parent, Control: LongInt;
  Info: TVXWindowInfo;
begin
  WheelBmp := IncludeTrailingPathDelimiter(Samples) + 'bmp_rgb24_wheel.bmp';
  Wheel := ReadBmp24(WheelBmp, BmpW, BmpH);
  LiveBitmaps := VXLiveBitmapCount;

  for I := Low(Sizes) to High(Sizes) do
  begin
    Dims := VXGetDimensions(PAnsiChar(AnsiString(IncludeTrailingPathDelimiter(Samples) + Sizes[I].Name)), nil);
    Equal(Dims, Sizes[I].W + 65536 * Sizes[I].H, 'VXGetDimensions ' + Sizes[I].Name);
    Equal(VXWidth(Dims), Sizes[I].W, 'VXWidth ' + Sizes[I].Name);
    Equal(VXHeight(Dims), Sizes[I].H, 'VXHeight ' + Sizes[I].Name);
  end;

  { A bitmap handle with the file's pixels, the host's to delete once. }
  Bitmap := VXLoadImageX(PAnsiChar(WheelBmp), 'ignored', 0, 0);
  Check((Bitmap <> VX_FAILED) and (Bitmap <> 0), 'VXLoadImageX gives a handle');
  Equal(VXGetBitmapSize(Bitmap, W, H), 1, 'VXGetBitmapSize');
  Equal(W * 1000 + H, BmpW * 1000 + BmpH, 'size of the loaded bitmap (w * 1000 + h)');
  Check(SameBytes(Pixels(Bitmap), Wheel), 'VXLoadImageX pixels equal the BMP file''s');
  Equal(VXDeleteBitmap(Bitmap), 1, 'VXDeleteBitmap');
  Equal(VXDeleteBitmap(Bitmap), 0, 'VXDeleteBitmap of a deleted handle');
  Bitmap := VXLoadImageX(PAnsiChar(WheelBmp), nil, 21, 0);
  Equal(VXGetBitmapSize(Bitmap, W, H), 1, 'stretched handle');
  Equal(W * 1000 + H, 21 * 1000 + 60, 'VXLoadImageX 21 x own height');
  VXDeleteBitmap(Bitmap);

  { Conversion to TIFF, read back through the library. }
  Tif := IncludeTrailingPathDelimiter(Scratch) + 'wheel.tif';
  Equal(VXSaveImageX(PAnsiChar(WheelBmp), PAnsiChar(Tif), nil), 1, 'VXSaveImageX to .tif');
  Check(FileExists(Tif), 'VXSaveImageX wrote ' + Tif);
  Bitmap := VXLoadImageX(PAnsiChar(Tif), nil, 0, 0);
  Check(SameBytes(Pixels(Bitmap), Wheel), 'the TIFF file holds the same pixels');
  VXDeleteBitmap(Bitmap);

  { A missing file: -1 and the message, through the handler. }
  VXSetMessageHandler(@OnMessage, Messages);
  Missing := IncludeTrailingPathDelimiter(Scratch) + 'missing.gif';
  Equal(VXGetDimensions(PAnsiChar(Missing), nil), VX_FAILED, 'VXGetDimensions of a missing file');
  Equal(VXLoadZoomedImageX(PAnsiChar(Missing), nil, 50), VX_FAILED, 'VXLoadZoomedImageX of a missing file');
  Equal(Messages.Count, 2, 'messages shown');
  if Messages.Count > 0 then
    EqualText(Messages[0], 'Fehler|Nicht unterst' + #$C3#$BC + 'tztes Dateiformat ' + #10 + UpperCase(Missing) + #10 +
              'Bild kann nicht geladen werden|Nicht unterst' + #$FC + 'tztes Dateiformat ' + #13 + UpperCase(Missing) +
              #13 + 'Bild kann nicht geladen werden', 'the message (UTF-8 text, then the raw bytes)');
  { Turned off: -1 and no message at all. }
  VXSetMessageHandler(nil, nil);
  Equal(VXGetDimensions(PAnsiChar(Missing), nil), VX_FAILED, 'VXGetDimensions of a missing file, message off');
  Equal(Messages.Count, 2, 'no message once turned off');

  { Effects: a handle in, a 24-bit BMP file out, the handle destroyed. }
  NegFile := IncludeTrailingPathDelimiter(Scratch) + 'negative.bmp';
  Bitmap := VXCreateBitmap(2, 1, 32, @Two[0], nil, 0);
  Check(Bitmap <> 0, 'VXCreateBitmap');
  Equal(VXNegativ(0, PAnsiChar(NegFile), Bitmap), 1, 'VXNegativ');
  Equal(VXGetBitmapSize(Bitmap, W, H), 0, 'the effect destroyed the handle');
  Check(SameBytes(ReadBmp24(NegFile, W, H), Bytes([225, 235, 245, 0, 255, 191, 127, 0])), 'VXNegativ pixels');
  Refused := IncludeTrailingPathDelimiter(Scratch) + 'refused.bmp';
  Equal(VXGamma(0, PAnsiChar(Refused), VXCreateBitmap(2, 1, 32, @Two[0], nil, 0), -3), VX_FAILED, 'VXGamma -3');
  Equal(VXFisheye(0, PAnsiChar(Refused), VXCreateBitmap(2, 1, 32, @Two[0], nil, 0), 0), VX_FAILED, 'VXFisheye 0');
  Check(not FileExists(Refused), 'a refused effect writes no file');

  EqualText(string(VXGetVersion), ParamStr(3), 'VXGetVersion');

  { A raised control in a parent window. }
  Parent := VXCreateParentWindow(200, 100);
  Check(Parent <> 0, 'VXCreateParentWindow');
  Control := VXLoadRaisedZoomedImage(PAnsiChar(WheelBmp), nil, Parent, 3, 4, 50);
  Check((Control <> VX_FAILED) and (Control <> 0), 'VXLoadRaisedZoomedImage gives a control');
  Equal(VXGetWindowInfo(Control, Info), 1, 'VXGetWindowInfo');
  EqualText(string(PAnsiChar(@Info.ClassName[0])), 'STATIC', 'control class');
  Equal(Info.Parent, Parent, 'control parent');
  Equal(Info.X * 1000 + Info.Y, 3004, 'control position (x * 1000 + y)');
  Equal(Info.Bitmap, VXGetStaticBitmapHandle(Control), 'VXGetStaticBitmapHandle');
  Equal(VXGetBitmapSize(Info.Bitmap, W, H), 1, 'the control''s bitmap');
  Equal(W * 1000 + H, 40030, 'zoomed to 50% (w * 1000 + h)');
  Equal(VXDestroyWindow(Parent), 1, 'VXDestroyWindow');
  Equal(VXDeleteBitmap(Info.Bitmap), 1, 'delete the control''s bitmap');
  Equal(VXLiveBitmapCount, LiveBitmaps, 'no bitmap left');
end;

begin
  if ParamCount <> 3 then
  begin
    WriteLn(StdErr, 'usage: client SAMPLES_DIR SCRATCH_DIR VERSION');
    Halt(2);
  end;
  ForceDirectories(ParamStr(2));
  Messages := TStringList.Create;
  try
    try
      Run(ParamStr(1), ParamStr(2));
    except
      on E: Exception do
      begin
        WriteLn(StdErr, 'FAILED: ', E.ClassName, ': ', E.Message);
        Halt(1);
      end;
    end;
  finally
    Messages.Free;
  end;
  WriteLn('Pascal client: ', Checks - Failures, ' passed, ', Failures, ' failed');
  if Failures <> 0 then Halt(1);
end.
