// LZW decoding of a frame's image data into its pixel buffer.
//
// Strings are written whole into the output: while the code table is built
// the regular way (every entry extends an earlier string by one value), each
// entry's string is a run of values already written, so decoding a code is
// one short copy. Streams that break that rule (codes beyond the next free
// slot, literals that are not roots) are decoded by walking the table's
// prefix chains until the next clear code, which gives the same values.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "GIFImage/GIFContainer.h"
#include "GIFImage/GIFRender.h"
#include "imaging/memory.h"

namespace velbix {

namespace {

constexpr int kTableSize = 4096;
constexpr int kStackSize = 8192;
// Bit buffer: two bytes carried over from the previous sub-block, then the
// current sub-block; a code is assembled from three bytes at most.
constexpr int kBitBufferSize = 258;

class LZWDecoder {
 public:
  LZWDecoder(TGIFSubImage& frame, TStream& stream, int minCodeSize)
      : frame_(frame), stream_(stream), m_(minCodeSize), C_(1 << minCodeSize), E_(C_ + 1) {
    for (int i = 0; i < kTableSize; ++i) {
      prefix_[i] = 0;
      suffix_[i] = static_cast<std::uint16_t>(i < C_ ? i : 0);
      count_[i] = 0;
    }
    w_ = m_ + 1;
    T_ = 2 * C_;
    N_ = C_ + 2;
    highWater_ = N_;
  }

  // Called while filling whenever the values written reach the place it
  // last asked for (first `total`... see Fill); returns the next such place,
  // beyond `written` and at most `total`.
  using Sink = std::size_t (*)(void* context, std::size_t written);
  // Writes up to `total` values to `out` and returns how many it wrote. Ends
  // early at the end code or when no more data can be read; the bytes past
  // those written are left to the caller (they may hold stray values). With
  // a sink, it is told as values are written, first once `firstStop` are,
  // so a caller can use finished rows while they are still in the cache.
  // After an exception Written() tells how many values came before it.
  std::size_t Fill(std::uint8_t* out, std::size_t total, Sink sink = nullptr, void* context = nullptr,
                   std::size_t firstStop = 0);
  std::size_t Written() const { return written_; }
  // Decodes the whole frame of `width` x `height` values but keeps only
  // those of its first `keepWidth` columns and `keepHeight` rows (display
  // rows: an interlaced frame's rows are placed first), in `out` with rows
  // of `keepWidth` bytes; a window of no pixels keeps nothing. Strings that
  // fall wholly outside the window are counted, not expanded, where the
  // table is regular, so the cost follows the data and the window rather
  // than the frame's claimed size.
  void FillWindow(std::uint8_t* out, int width, int height, bool interlaced, int keepWidth, int keepHeight);
  // The request for one more value once filling has ended; in a well-formed
  // stream it meets the end code and skips the rest of the image data.
  void RequestOneMore();
  // Values of the current string that filling did not take (the expansion
  // stack is not empty).
  bool Pending() const { return pending_; }

 private:
  int ReadCode();
  bool Refill();
  void Reset();
  void SkipToEnd();
  int Expand(int code);  // table walk into stack_; returns the value count
  // Expand, keeping the string lengths and first values of FillWindow.
  int ExpandCounted(int code);
  void AddEntry() {
    if (N_ <= kTableSize - 1) {
      prefix_[N_] = static_cast<std::uint16_t>(P_);
      suffix_[N_] = static_cast<std::uint16_t>(F_);
      ++N_;
      if (N_ > highWater_) highWater_ = N_;
      if (N_ >= T_ && T_ <= kTableSize - 1) {
        T_ *= 2;
        ++w_;
      }
    }
  }
  [[noreturn]] void Circular() {
    pending_ = true;  // the values pushed so far stay on the stack
    throw GIFException("Circular decoder table entry");
  }

  TGIFSubImage& frame_;
  TStream& stream_;
  const int m_;
  const int C_;
  const int E_;
  int w_ = 0;
  int T_ = 0;
  int N_ = 0;
  int highWater_ = 0;
  int F_ = 0;
  int P_ = 0;
  bool pending_ = false;
  std::size_t written_ = 0;

  // Bit reader.
  std::uint8_t buf_[kBitBufferSize + 2] = {};
  int bitPos_ = 0;
  int bitLimit_ = 0;
  int lastCount_ = 2;
  bool finished_ = false;
  bool answerClear_ = true;  // decoding starts with a table reset

  std::uint16_t prefix_[kTableSize];
  std::uint16_t suffix_[kTableSize];
  // Where each entry's string was written and how long it is (valid for the
  // entries made since the last clear while decoding the regular way).
  // Not cleared: only entries written since the last clear are read.
  std::uint32_t offset_[kTableSize];
  std::uint16_t length_[kTableSize];
  std::uint16_t stack_[kStackSize];
  // For FillWindow: each entry's string length, 0 for entries whose chain is
  // not known to be regular, and its first value (read only where the
  // length is known).
  std::uint16_t count_[kTableSize];
  std::uint16_t first_[kTableSize];
};

bool LZWDecoder::Refill() {
  // Sub-blocks are taken until the code fits: a code is never assembled from
  // buffer bytes the stream did not deliver (a one-byte sub-block can leave
  // it short, and so can the end of the data).
  for (;;) {
    if (finished_) {
      if (bitPos_ >= bitLimit_) frame_.Warning(kGIFWarningSeverity, "Decoder bit buffer under-run");
      return false;
    }
    buf_[0] = buf_[lastCount_ - 2];
    buf_[1] = buf_[lastCount_ - 1];
    std::uint8_t size;
    if (!ReadOneByte(stream_, size)) return false;
    int s = size;
    if (s == 0) {
      finished_ = true;
    } else {
      const std::int64_t remaining = std::max<std::int64_t>(0, stream_.Size() - stream_.Position());
      if (remaining < s) {
        frame_.Warning(kGIFWarningSeverity, "Premature end of data");
        s = static_cast<int>(remaining);
      }
      if (s > 0) ReadExact(stream_, buf_ + 2, static_cast<std::size_t>(s));
    }
    lastCount_ = s + 2;
    bitPos_ = bitPos_ - bitLimit_ + 16;
    bitLimit_ = (s + 2) * 8;
    if (bitPos_ + w_ <= bitLimit_) return true;
  }
}

int LZWDecoder::ReadCode() {
  if (answerClear_) {
    answerClear_ = false;
    return C_;
  }
  if (bitPos_ + w_ >= bitLimit_ && !Refill()) return -1;
  const int i = bitPos_ >> 3;
  const std::uint32_t v = static_cast<std::uint32_t>(buf_[i]) | (static_cast<std::uint32_t>(buf_[i + 1]) << 8) |
                          (static_cast<std::uint32_t>(buf_[i + 2]) << 16);
  const int code = static_cast<int>((v >> (bitPos_ & 7)) & ((1u << w_) - 1));
  bitPos_ += w_;
  return code;
}

void LZWDecoder::Reset() {
  for (int i = C_; i < highWater_; ++i) prefix_[i] = suffix_[i] = count_[i] = 0;
  w_ = m_ + 1;
  T_ = 2 * C_;
  N_ = C_ + 2;
  highWater_ = N_;
  pending_ = false;
}

void LZWDecoder::SkipToEnd() {
  if (finished_) return;
  std::uint8_t size;
  while (ReadOneByte(stream_, size) && size != 0) stream_.Seek(size, SeekOrigin::Current);
  finished_ = true;
}

int LZWDecoder::Expand(int code) {
  // A code is only expanded after a value was taken, so P is a code; should
  // the data ever get here without one, the table stays within its bounds.
  if (P_ < 0) P_ = 0;
  const int k0 = code;
  int k = code;
  int sp = 0;
  if (k >= N_) {
    stack_[sp++] = static_cast<std::uint16_t>(F_);
    k = P_;
  }
  while (k >= C_) {
    if (sp >= kStackSize) Circular();
    stack_[sp++] = suffix_[k];
    if (prefix_[k] == k) Circular();
    k = prefix_[k];
  }
  if (sp >= kStackSize) Circular();
  F_ = suffix_[k];
  stack_[sp++] = static_cast<std::uint16_t>(F_);
  AddEntry();
  P_ = k0;
  return sp;
}

void LZWDecoder::RequestOneMore() {
  if (pending_) return;
  int code = ReadCode();
  if (code < 0) return;
  if (code == C_) {
    Reset();
    do code = ReadCode();
    while (code == C_);
    F_ = P_ = code;
    return;
  }
  if (code == E_) {
    SkipToEnd();
    return;
  }
  if (Expand(code) > 1) pending_ = true;
}

int LZWDecoder::ExpandCounted(int code) {
  const int n0 = N_;
  const int p = P_ < 0 ? 0 : P_;
  const int count = Expand(code);
  if (N_ > n0) {
    count_[n0] = count_[p] == 0 || count_[p] >= 0xFFFF ? 0 : static_cast<std::uint16_t>(count_[p] + 1);
    first_[n0] = count_[n0] != 0 ? first_[p] : 0;
  }
  return count;
}

void LZWDecoder::FillWindow(std::uint8_t* out, int width, int height, bool interlaced, int keepWidth,
                            int keepHeight) {
  const std::size_t total = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  for (int i = 0; i < C_; ++i) {
    count_[i] = 1;
    first_[i] = static_cast<std::uint16_t>(i);
  }
  // Stream rows in order; `row` is where the current stream row is shown.
  std::size_t pos = 0;
  int streamRow = 0, col = 0, row = 0, step = interlaced ? 8 : 1, pass = 0;
  auto nextRow = [&] {
    ++streamRow;
    row += step;
    if (interlaced) {
      while (row >= height && streamRow < height) {
        if (pass > 0) step /= 2;
        ++pass;
        row = step / 2;
      }
    }
  };
  // Whether any of `length` values from the current place lands in the window.
  auto touches = [&](std::size_t length) {
    if (keepWidth <= 0 || keepHeight <= 0) return false;
    if (!interlaced) {
      if (row >= keepHeight) return false;
      if (col < keepWidth) return true;
      return length > static_cast<std::size_t>(width - col);  // reaches the next row's start
    }
    int r = row, s = streamRow, st = step, ps = pass;
    std::size_t left = length;
    int c = col;
    for (;;) {
      if (r < keepHeight && c < keepWidth) return true;
      const std::size_t inRow = static_cast<std::size_t>(width - c);
      if (left <= inRow) return false;
      left -= inRow;
      c = 0;
      ++s;
      r += st;
      while (r >= height && s < height) {
        if (ps > 0) st /= 2;
        ++ps;
        r = st / 2;
      }
      if (s >= height) return false;
    }
  };
  // Moves past `length` values without storing them.
  auto skip = [&](std::size_t length) {
    pos += length;
    std::size_t left = length;
    while (left >= static_cast<std::size_t>(width - col)) {
      left -= static_cast<std::size_t>(width - col);
      col = 0;
      nextRow();
      if (streamRow >= height) return;
      if (!interlaced && left >= static_cast<std::size_t>(width)) {
        const std::size_t rows = left / static_cast<std::size_t>(width);
        streamRow += static_cast<int>(rows);
        row += static_cast<int>(rows);
        left -= rows * static_cast<std::size_t>(width);
      }
    }
    col += static_cast<int>(left);
  };
  auto put = [&](std::uint16_t value) {
    if (row < keepHeight && col < keepWidth)
      out[static_cast<std::size_t>(row) * static_cast<std::size_t>(keepWidth) + static_cast<std::size_t>(col)] =
          static_cast<std::uint8_t>(value);
    ++pos;
    if (++col == width) {
      col = 0;
      nextRow();
    }
  };

  while (pos < total) {
    int code = ReadCode();
    if (code < 0) return;
    if (code == C_) {
      Reset();
      do code = ReadCode();
      while (code == C_);
      F_ = P_ = code;
      if (code < 0) return;
      put(static_cast<std::uint16_t>(code & 0xFF));
      continue;
    }
    if (code == E_) {
      SkipToEnd();
      return;
    }
    const int p = P_ < 0 ? 0 : P_;
    // The string's length and first value where the table is known to be
    // regular: a value below the clear code, an entry, or (the next free
    // slot and beyond) the previous string plus one value.
    std::size_t length = 0;
    int first = 0;
    if (code < C_) {
      length = 1;
      first = code;
    } else if (code < N_) {
      length = count_[code];
      if (length != 0) first = first_[code];
    } else if (count_[p] != 0) {
      length = count_[p] + 1u;
      first = first_[p];
    }
    if (length != 0 && !touches(std::min(length, total - pos))) {
      const int n0 = N_;
      F_ = first;
      AddEntry();
      if (N_ > n0) {
        count_[n0] = count_[p] == 0 || count_[p] >= 0xFFFF ? 0 : static_cast<std::uint16_t>(count_[p] + 1);
        first_[n0] = count_[n0] != 0 ? first_[p] : 0;
      }
      P_ = code;
      if (length > total - pos) {
        skip(total - pos);
        pending_ = true;
        return;
      }
      skip(length);
      continue;
    }
    const int count = ExpandCounted(code);
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(count), total - pos);
    for (std::size_t j = 0; j < take; ++j) put(stack_[static_cast<std::size_t>(count) - 1 - j]);
    if (take < static_cast<std::size_t>(count)) {
      pending_ = true;
      return;
    }
  }
}

namespace {

// Copies `length` bytes that lie wholly before `dst`; when there is room it
// moves 8 bytes at a time and may write up to 7 bytes past the string, which
// the following strings overwrite.
inline void CopyString(std::uint8_t* dst, const std::uint8_t* src, std::size_t length, const std::uint8_t* end) {
  if (static_cast<std::size_t>(end - dst) >= length + 8) {
    std::size_t i = 0;
    do {
      std::uint64_t v;
      std::memcpy(&v, src + i, 8);
      std::memcpy(dst + i, &v, 8);
      i += 8;
    } while (i < length);
  } else {
    for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

}  // namespace

std::size_t LZWDecoder::Fill(std::uint8_t* out, std::size_t total, Sink sink, void* context, std::size_t firstStop) {
  std::uint8_t* const end = out + total;
  std::size_t pos = 0;
  std::size_t prevPos = 0;
  bool regular = false;  // strings can be copied from earlier output
  // Where the sink is told next; the fast loop below stops there too.
  std::size_t stop = sink ? std::min(firstStop, total) : total;

  while (pos < total) {
    written_ = pos;  // for the calls below that may throw
    if (pos >= stop) {
      stop = sink(context, pos);
      continue;
    }
    int code;
    if (answerClear_) {
      answerClear_ = false;
      code = C_;
    } else {
      if (bitPos_ + w_ >= bitLimit_ && !Refill()) return pos;
      const int i = bitPos_ >> 3;
      const std::uint32_t v = static_cast<std::uint32_t>(buf_[i]) | (static_cast<std::uint32_t>(buf_[i + 1]) << 8) |
                              (static_cast<std::uint32_t>(buf_[i + 2]) << 16);
      code = static_cast<int>((v >> (bitPos_ & 7)) & ((1u << w_) - 1));
      bitPos_ += w_;
    }

    if (regular && (code < C_ || (code > E_ && code <= N_))) {
      // Codes of the regular kind, one after the other while the bit buffer
      // holds them; the state lives in locals here (the output writes could
      // alias the members).
      const int C = C_, E = E_;
      int bitPos = bitPos_, w = w_, N = N_, T = T_, F = F_, P = P_;
      const int bitLimit = bitLimit_;
      bool truncated = false;
      for (;;) {
        std::size_t length;
        if (code < C) {  // a root
          out[pos] = static_cast<std::uint8_t>(code);
          F = code;
          length = 1;
        } else if (code != N) {  // a string made earlier
          length = length_[code];
          const std::uint8_t* src = out + offset_[code];
          F = src[0];
          if (length > total - pos) {
            std::memcpy(out + pos, src, total - pos);
            truncated = true;
            break;
          }
          CopyString(out + pos, src, length, end);
        } else {  // the previous string plus its own first value
          const std::size_t previous = pos - prevPos;
          length = previous + 1;
          if (length > total - pos) {
            std::memcpy(out + pos, out + prevPos, total - pos);
            truncated = true;
            break;
          }
          CopyString(out + pos, out + prevPos, previous, end);
          out[pos + previous] = static_cast<std::uint8_t>(F);
        }
        if (N <= kTableSize - 1) {
          prefix_[N] = static_cast<std::uint16_t>(P);
          suffix_[N] = static_cast<std::uint16_t>(F);
          offset_[N] = static_cast<std::uint32_t>(prevPos);
          length_[N] = static_cast<std::uint16_t>(pos - prevPos + 1);
          ++N;
          if (N >= T && T <= kTableSize - 1) {
            T *= 2;
            ++w;
          }
        }
        P = code;
        prevPos = pos;
        pos += length;
        if (pos >= stop || bitPos + w >= bitLimit) break;
        const int i = bitPos >> 3;
        const std::uint32_t v = static_cast<std::uint32_t>(buf_[i]) | (static_cast<std::uint32_t>(buf_[i + 1]) << 8) |
                                (static_cast<std::uint32_t>(buf_[i + 2]) << 16);
        const int next = static_cast<int>((v >> (bitPos & 7)) & ((1u << w) - 1));
        if (!(next < C || (next > E && next <= N))) break;  // read again below, the slow way
        bitPos += w;
        code = next;
      }
      bitPos_ = bitPos;
      w_ = w;
      N_ = N;
      T_ = T;
      F_ = F;
      P_ = P;
      if (N > highWater_) highWater_ = N;
      if (truncated) {
        pending_ = true;
        return total;
      }
      continue;
    }

    if (code == C_) {
      Reset();
      do code = ReadCode();
      while (code == C_);
      F_ = P_ = code;
      if (code < 0) return pos;
      out[pos] = static_cast<std::uint8_t>(code);
      prevPos = pos;
      ++pos;
      regular = m_ <= 8 && code < C_;
      continue;
    }
    if (code == E_) {
      SkipToEnd();
      return pos;
    }
    // Anything else is decoded by walking the table, until the next clear.
    regular = false;
    const int count = Expand(code);
    const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(count), total - pos);
    for (std::size_t j = 0; j < take; ++j) out[pos + j] = static_cast<std::uint8_t>(stack_[count - 1 - j]);
    pos += take;
    if (take < static_cast<std::size_t>(count)) {
      pending_ = true;
      return total;
    }
  }
  return total;
}

// Rows of a frame decoded in stream order, handed on as they are finished:
// an interlaced frame's rows move to their places in the frame's buffer, and
// where the image asks for the first frame in 24 bits (see
// TGIFImage::FirstFramePicture24) each row becomes colours in that bitmap
// while its indices are still in the cache.
class TRowPainter {
 public:
  static constexpr std::size_t kStreamingBytes = std::size_t{2} << 20;

  TRowPainter(TGIFSubImage& frame, std::uint8_t* pixels, const std::uint8_t* decoded, int width, int height,
              bool interlaced)
      : pixels_(pixels), decoded_(decoded), width_(width), height_(height), interlaced_(interlaced) {
    TGIFImage* image = frame.Image();
    if (!image || !image->FirstFramePicture24 || image->FrameCount() != 0 || !pixels || width <= 0 || height <= 0)
      return;
    if (width != image->Width() || height != image->Height() || image->UseDithering()) return;
    const TGIFColorMap& map = frame.EffectiveColorMap();
    if (map.Count() == 0) return;  // the general path reports the missing table
    TBitmap& picture = *image->FirstFramePicture24;
    try {
      picture.SetPixelFormat(TPixelFormat::pf24bit);
      picture.SetSize(width, height);
    } catch (const std::exception&) {
      return;  // left to the general path, which fails the same way after the load
    }
    std::uint32_t lut[256] = {};  // indices beyond the table are black
    for (int i = 0; i < map.Count() && i < 256; ++i) {
      const std::uint8_t* rgb = map.Entry(i);
      lut[i] = (static_cast<std::uint32_t>(rgb[0]) << 16) | (static_cast<std::uint32_t>(rgb[1]) << 8) | rgb[2];
    }
    expander_ = std::make_unique<TIndexExpander>(lut);
    picture_ = &picture;
    // A picture bigger than the caches would only push out what is in them
    // and be read back from memory for every row written: its rows are
    // stored past the caches. A smaller one stays where its reader finds it.
    streaming_ = picture.RowBytes() * static_cast<std::size_t>(height) >= kStreamingBytes;
  }

  // Whether rows become colours in the 24-bit bitmap.
  bool Active() const { return picture_ != nullptr; }
  std::size_t FirstStop() const { return StopAfter(0); }

  // The decoder's sink: `written` values are final.
  static std::size_t Take(void* context, std::size_t written) {
    auto* self = static_cast<TRowPainter*>(context);
    self->Pass(static_cast<int>(written / static_cast<std::size_t>(self->width_)), true);
    return self->StopAfter(self->done_);
  }

  // Hands on the rows not yet handed on, all final now; `paint` false leaves
  // the 24-bit bitmap alone (the frame failed).
  void Finish(bool paint) {
    Pass(height_, paint);
    if (streaming_) EndStreamingStores();
  }

 private:
  // About 16 KB of indices between two calls of the sink.
  std::size_t StopAfter(int rows) const {
    const int chunk = std::max(1, 16384 / std::max(width_, 1));
    const int next = std::min(height_, rows + chunk);
    return static_cast<std::size_t>(next) * static_cast<std::size_t>(width_);
  }

  void Pass(int rows, bool paint) {
    const std::size_t w = static_cast<std::size_t>(width_);
    for (; done_ < rows; ++done_) {
      const std::uint8_t* indices = decoded_ + static_cast<std::size_t>(done_) * w;
      const int row = interlaced_ ? place_ : done_;
      if (interlaced_) {
        std::memcpy(pixels_ + static_cast<std::size_t>(row) * w, indices, w);
        place_ += step_;
        while (place_ >= height_) {
          if (pass_ > 0) step_ /= 2;
          ++pass_;
          place_ = step_ / 2;
        }
      }
      if (picture_ && paint) {
        std::uint8_t* out = picture_->RowForPixels(row);
        expander_->Row(indices, width_, out, streaming_);
      }
    }
  }

  std::uint8_t* pixels_;
  const std::uint8_t* decoded_;
  int width_;
  int height_;
  bool interlaced_;
  int done_ = 0;  // stream rows handed on
  // Where the next interlaced stream row goes.
  int place_ = 0, step_ = 8, pass_ = 0;
  TBitmap* picture_ = nullptr;
  bool streaming_ = false;
  std::unique_ptr<TIndexExpander> expander_;
};

}  // namespace

void DecodePixels(TGIFSubImage& frame, TStream& stream) {
  const int width = frame.Width();
  const int height = frame.Height();
  // A later frame that is not kept is decoded only for its data's sake:
  // nothing of it is stored. A kept frame that reaches past the logical
  // screen stores only its part on the screen (a frame of the screen's size
  // is shown at the origin wherever it says it is, so it is stored whole).
  TGIFImage* image = frame.Image();
  const bool dropped = image && image->KeepOnlyFirstFrame && image->FrameCount() > 0;
  bool windowed = dropped;
  int keepWidth = 0, keepHeight = 0;
  if (!dropped && image && image->Width() > 0 && image->Height() > 0) {
    const int screenWidth = image->Width(), screenHeight = image->Height();
    const bool covers = width == screenWidth && height == screenHeight;
    if (!covers && (frame.Left() + width > screenWidth || frame.Top() + height > screenHeight)) {
      windowed = true;
      keepWidth = std::clamp(screenWidth - frame.Left(), 0, width);
      keepHeight = std::clamp(screenHeight - frame.Top(), 0, height);
      if (keepWidth == 0 || keepHeight == 0) keepWidth = keepHeight = 0;
    }
  }
  if (!windowed) {
    keepWidth = width;
    keepHeight = height;
  }
  // A frame claiming more than one buffer may hold fails as before, stored
  // or not; below that, only the stored part counts against the budget.
  const std::size_t total = CheckedProduct(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  const std::size_t kept = windowed ? static_cast<std::size_t>(keepWidth) * static_cast<std::size_t>(keepHeight)
                                    : total;
  if (image && !dropped) {
    CheckPixelCount(image->keptFramePixels_ + kept);
    image->keptFramePixels_ += kept;
  }
  std::uint8_t* pixels = nullptr;
  if (!dropped) {
    frame.AllocatePixels(kept);
    pixels = frame.pixels_.data();
    frame.storedWidth_ = keepWidth;
    frame.storedHeight_ = keepHeight;
  } else {
    frame.ReleasePixels();
  }
  const TGIFGraphicControlExtension* gce = frame.GraphicControlExtension();
  const std::uint8_t fill = frame.Transparent() && gce ? gce->TransparentColorIndex() : 0;
  // Only the windowed decoding leaves gaps among the values it stores; the
  // other fills the bytes past the data's end with `fill` afterwards.
  if (windowed && kept != 0 && pixels) std::memset(pixels, fill, kept);

  std::uint8_t minCodeSize;
  if (!ReadOneByte(stream, minCodeSize)) {
    if (!windowed && pixels) std::memset(pixels, fill, kept);
    return;
  }
  // Codes of a larger minimum size would not fit the 12-bit tables.
  if (minCodeSize > 11) {
    if (!windowed && pixels) std::memset(pixels, fill, kept);
    throw GIFException("Invalid LZW code size");
  }

  // The decoder's room (about 73 KB of tables) is made once per load and
  // reused for every frame: a file of thousands of frames costs one
  // allocation, and nothing stays behind in the thread once the load ends,
  // however many threads a host lets decode. A frame loaded on its own has
  // a room for the call.
  static_assert(std::is_trivially_destructible_v<LZWDecoder>);
  static_assert(alignof(LZWDecoder) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  std::unique_ptr<unsigned char[]> ownRoom;
  std::unique_ptr<unsigned char[]>& room = image ? image->decoderRoom_ : ownRoom;
  if (!room) {
    try {
      room = std::make_unique_for_overwrite<unsigned char[]>(sizeof(LZWDecoder));
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
  }
  LZWDecoder* const decoder = new (room.get()) LZWDecoder(frame, stream, minCodeSize);
  auto finish = [&](auto&& run) {
    try {
      run();
    } catch (...) {
      // The extra request still happens; the first error is the one reported.
      if (!decoder->Pending()) {
        try {
          decoder->RequestOneMore();
        } catch (...) {
        }
      }
      throw;
    }
    decoder->RequestOneMore();
  };
  if (windowed) {
    finish([&] { decoder->FillWindow(pixels, width, height, frame.Interlaced(), keepWidth, keepHeight); });
    return;
  }

  const bool interlaced = frame.Interlaced();
  ByteBuffer linear;
  std::uint8_t* target = pixels;
  if (interlaced && total != 0 && !dropped) {
    // Decoded in stream order; the rows move to their places as they are
    // finished.
    ResizeBuffer(linear, total);
    target = linear.data();
  }
  TRowPainter painter(frame, pixels, target, width, height, interlaced && !linear.empty());
  const bool handOn = painter.Active() || !linear.empty();
  std::size_t written = 0;
  try {
    finish([&] {
      written = handOn ? decoder->Fill(target, total, &TRowPainter::Take, &painter, painter.FirstStop())
                       : decoder->Fill(target, total);
    });
  } catch (...) {
    // A frame that fails is not shown; its buffer still holds defined values.
    if (target) std::memset(target + decoder->Written(), fill, total - decoder->Written());
    if (handOn) painter.Finish(false);
    throw;
  }
  if (target) std::memset(target + written, fill, total - written);
  if (handOn) painter.Finish(true);
  if (painter.Active()) image->firstFramePainted_ = true;
}

}  // namespace velbix
