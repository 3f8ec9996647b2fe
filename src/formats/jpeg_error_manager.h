// The one libjpeg error manager of the JPEG reader and writer and of JPEG
// data inside TIFF files.
//
// libjpeg's error_exit must not return. It longjmps back into RunGuarded,
// which called setjmp just before handing control to libjpeg; the frames in
// between are libjpeg's own C frames and a step lambda that holds nothing
// with a destructor. The error becomes a C++ exception only after the jump
// has landed. Include after <jpeglib.h> and <jerror.h>.
#pragma once

#include <csetjmp>

namespace velbix::jpegsupport {

struct ErrorManager {
  jpeg_error_mgr pub;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  int code;
  int frameMarker;  // the start-of-frame marker libjpeg reports having read (0: none yet)
};

[[noreturn]] inline void ErrorExit(j_common_ptr cinfo) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->code = err->pub.msg_code;
  std::longjmp(err->jump, 1);
}

// Warnings (a file that ends early, corrupt entropy data) and trace messages
// are not errors: libjpeg goes on with what it has. The trace of the frame
// header is noted: it is where libjpeg tells which start-of-frame marker
// (baseline or extended sequential) it read.
inline void NoteMessage(j_common_ptr cinfo, int) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (err->pub.msg_code == JTRC_SOF) err->frameMarker = err->pub.msg_parm.i[0];
}
inline void NoOutput(j_common_ptr) {}

inline jpeg_error_mgr* InitErrorManager(ErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = &ErrorExit;
  err.pub.emit_message = &NoteMessage;
  err.pub.output_message = &NoOutput;
  err.code = 0;
  err.frameMarker = 0;
  return &err.pub;
}

// Returns false when libjpeg raised an error inside `step`.
template <typename Step>
bool RunGuarded(ErrorManager& err, Step& step) {
  if (setjmp(err.jump) != 0) return false;
  step();
  return true;
}

}  // namespace velbix::jpegsupport
