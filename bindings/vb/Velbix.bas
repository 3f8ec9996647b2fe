Attribute VB_Name = "Velbix"
' Velbix for Visual Basic 6 and VBA: the 21 exports of Velbix.dll and the
' host's settings (the message, the picture budget, the version).
'
' Add this module to a project (File > Import). Every argument and result is
' a 32-bit Long; file names are passed ByVal As String (an ANSI string, as the
' DLL expects) and vbNullString for the reserved ones. -1 (VX_FAILED) is the
' failure value of every export.
'
' VB6 and 32-bit Office load the 32-bit Velbix.dll; 64-bit Office (VBA7,
' Declare PtrSafe) loads the 64-bit Velbix.dll. Window and bitmap handles stay
' Long in both: 64-bit Windows keeps every window and GDI handle within 32
' bits, so pass CLng(hWnd) where a LongPtr handle is at hand.
'
' A bitmap handle passed to VXSaveDCImageX or to an effect belongs to the DLL
' from then on and is destroyed before the call returns (also when it fails).
'
' The message of a refused file is a modal box until the host chooses
' otherwise: VXSetMessageHandler 0, 0 turns it off (the export returns -1 at
' once), for a program that runs without a user. A handler is the AddressOf
' of a Public Sub in a standard module, with five ByVal arguments: Text,
' Caption and RawText (pointers to zero-terminated strings: UTF-8, UTF-8 and
' the ANSI bytes), RawLength As Long, User (the value given with it);
' LongPtr for the pointers in VBA7, Long in VB6. VXGetVersion returns a
' pointer to the zero-terminated version text ("1.0.0"), to copy with
' lstrlenA and lstrcpyA of kernel32.
Option Explicit

Public Const VX_FAILED As Long = -1

#If VBA7 Then
Public Declare PtrSafe Function VXLoadImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long) As Long
Public Declare PtrSafe Function VXLoadSunkenImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long) As Long
Public Declare PtrSafe Function VXLoadSunken3DImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long) As Long
Public Declare PtrSafe Function VXLoadRaisedImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long) As Long
Public Declare PtrSafe Function VXLoadRaised3DImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long) As Long
Public Declare PtrSafe Function VXLoadImageX Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal Width As Long, ByVal Height As Long) As Long
Public Declare PtrSafe Function VXGetStaticBitmapHandle Lib "Velbix.dll" (ByVal hWndControl As Long) As Long
Public Declare PtrSafe Function VXGetButtonBitmapHandle Lib "Velbix.dll" (ByVal hWndButton As Long) As Long
Public Declare PtrSafe Function VXCreateBitmapButton Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long, ByVal Width As Long, ByVal Height As Long) As Long
Public Declare PtrSafe Function VXLoadZoomedImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long, ByVal Percent As Long) As Long
Public Declare PtrSafe Function VXLoadSunkenZoomedImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long, ByVal Percent As Long) As Long
Public Declare PtrSafe Function VXLoadRaisedZoomedImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long, ByVal Percent As Long) As Long
Public Declare PtrSafe Function VXLoadZoomedImageX Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal Percent As Long) As Long
Public Declare PtrSafe Function VXGetDimensions Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String) As Long
Public Declare PtrSafe Function VXSaveImageX Lib "Velbix.dll" (ByVal Source As String, ByVal Destination As String, ByVal Reserved As String) As Long
Public Declare PtrSafe Function VXSaveDCImageX Lib "Velbix.dll" (ByVal Destination As String, ByVal Reserved As String, ByVal hBitmap As Long, ByVal GrayScale As Long, ByVal Smoothing As Long, ByVal Progressive As Long, ByVal Quality As Long) As Long
Public Declare PtrSafe Function VXGrayScale Lib "Velbix.dll" (ByVal Reserved As Long, ByVal FileName As String, ByVal hBitmap As Long) As Long
Public Declare PtrSafe Function VXSpray Lib "Velbix.dll" (ByVal Reserved As Long, ByVal FileName As String, ByVal hBitmap As Long, ByVal Amount As Long) As Long
Public Declare PtrSafe Function VXNegativ Lib "Velbix.dll" (ByVal Reserved As Long, ByVal FileName As String, ByVal hBitmap As Long) As Long
Public Declare PtrSafe Function VXGamma Lib "Velbix.dll" (ByVal Reserved As Long, ByVal FileName As String, ByVal hBitmap As Long, ByVal Gamma As Long) As Long
Public Declare PtrSafe Function VXFisheye Lib "Velbix.dll" (ByVal Reserved As Long, ByVal FileName As String, ByVal hBitmap As Long, ByVal Amount As Long) As Long
Public Declare PtrSafe Sub VXSetMessageHandler Lib "Velbix.dll" (ByVal Handler As LongPtr, ByVal User As LongPtr)
Public Declare PtrSafe Function VXSetMaxPixels Lib "Velbix.dll" (ByVal MaxPixels As Long) As Long
Public Declare PtrSafe Function VXGetVersion Lib "Velbix.dll" () As LongPtr
#Else
Public Declare Function VXLoadImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long) As Long
Public Declare Function VXLoadSunkenImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long) As Long
Public Declare Function VXLoadSunken3DImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long) As Long
Public Declare Function VXLoadRaisedImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long) As Long
Public Declare Function VXLoadRaised3DImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long) As Long
Public Declare Function VXLoadImageX Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal Width As Long, ByVal Height As Long) As Long
Public Declare Function VXGetStaticBitmapHandle Lib "Velbix.dll" (ByVal hWndControl As Long) As Long
Public Declare Function VXGetButtonBitmapHandle Lib "Velbix.dll" (ByVal hWndButton As Long) As Long
Public Declare Function VXCreateBitmapButton Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long, ByVal Width As Long, ByVal Height As Long) As Long
Public Declare Function VXLoadZoomedImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long, ByVal Percent As Long) As Long
Public Declare Function VXLoadSunkenZoomedImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long, ByVal Percent As Long) As Long
Public Declare Function VXLoadRaisedZoomedImage Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal hWndParent As Long, ByVal X As Long, ByVal Y As Long, ByVal Percent As Long) As Long
Public Declare Function VXLoadZoomedImageX Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String, ByVal Percent As Long) As Long
Public Declare Function VXGetDimensions Lib "Velbix.dll" (ByVal FileName As String, ByVal Reserved As String) As Long
Public Declare Function VXSaveImageX Lib "Velbix.dll" (ByVal Source As String, ByVal Destination As String, ByVal Reserved As String) As Long
Public Declare Function VXSaveDCImageX Lib "Velbix.dll" (ByVal Destination As String, ByVal Reserved As String, ByVal hBitmap As Long, ByVal GrayScale As Long, ByVal Smoothing As Long, ByVal Progressive As Long, ByVal Quality As Long) As Long
Public Declare Function VXGrayScale Lib "Velbix.dll" (ByVal Reserved As Long, ByVal FileName As String, ByVal hBitmap As Long) As Long
Public Declare Function VXSpray Lib "Velbix.dll" (ByVal Reserved As Long, ByVal FileName As String, ByVal hBitmap As Long, ByVal Amount As Long) As Long
Public Declare Function VXNegativ Lib "Velbix.dll" (ByVal Reserved As Long, ByVal FileName As String, ByVal hBitmap As Long) As Long
Public Declare Function VXGamma Lib "Velbix.dll" (ByVal Reserved As Long, ByVal FileName As String, ByVal hBitmap As Long, ByVal Gamma As Long) As Long
Public Declare Function VXFisheye Lib "Velbix.dll" (ByVal Reserved As Long, ByVal FileName As String, ByVal hBitmap As Long, ByVal Amount As Long) As Long
Public Declare Sub VXSetMessageHandler Lib "Velbix.dll" (ByVal Handler As Long, ByVal User As Long)
Public Declare Function VXSetMaxPixels Lib "Velbix.dll" (ByVal MaxPixels As Long) As Long
Public Declare Function VXGetVersion Lib "Velbix.dll" () As Long
#End If

' The width of a VXGetDimensions result (its low 16 bits).
Public Function VXWidth(ByVal Dimensions As Long) As Long
    VXWidth = Dimensions And &HFFFF&
End Function

' The height of a VXGetDimensions result (its high 16 bits).
Public Function VXHeight(ByVal Dimensions As Long) As Long
    VXHeight = (Dimensions And &H7FFF0000) \ &H10000
    If Dimensions < 0 Then VXHeight = VXHeight + &H8000&
End Function
