# Fails unless the shared library exports exactly the 21 VX functions and the
# portable host calls.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ [TtDdBbRrVvWw] [^\n]+" lines "${out}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
  list(APPEND names ${name})
endforeach()
set(expected
  VXLoadImage VXLoadSunkenImage VXLoadSunken3DImage VXLoadRaisedImage VXLoadRaised3DImage VXLoadImageX
  VXGetStaticBitmapHandle VXGetButtonBitmapHandle VXCreateBitmapButton VXLoadZoomedImage VXLoadSunkenZoomedImage
  VXLoadRaisedZoomedImage VXLoadZoomedImageX VXGetDimensions VXSaveImageX VXSaveDCImageX VXGrayScale VXSpray
  VXNegativ VXGamma VXFisheye
  VXCreateParentWindow VXDestroyWindow VXGetWindowInfo VXCreateBitmap VXGetBitmapSize VXGetBitmapPixels
  VXDeleteBitmap VXLiveBitmapCount VXLiveWindowCount VXSetMessageHandler VXGetVersion VXSetMaxPixels)
list(SORT names)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ\n got: ${names}\n want: ${expected}")
endif()
message(STATUS "exports ok: ${names}")
