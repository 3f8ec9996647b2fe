// A slow, value-at-a-time LZW decoder for GIF image data, written straight
// from the decoder's rules (expansion stack, table walk per code, rows stored
// in interlace order as they are produced). The tests run it beside the
// library's decoder, which writes whole strings, on the same bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "GIFImage/GIFBase.h"
#include "imaging/stream.h"

namespace velbix::giftest {

struct ReferenceResult {
  std::vector<std::uint8_t> pixels;
  std::vector<std::string> warnings;
  std::string error;
  std::int64_t position = 0;
};

class ReferenceDecoder {
 public:
  ReferenceDecoder(TStream& stream, std::vector<std::string>& warnings) : s_(stream), warnings_(warnings) {}

  // Every pixel starts as the fill, so pixels the data never reaches keep it; a stream with no
  // code-size byte returns all fill and no error.
  void Decode(int width, int height, bool interlaced, std::uint8_t fill, std::vector<std::uint8_t>& pixels) {
    pixels.assign(static_cast<std::size_t>(width) * height, fill);
    std::uint8_t mb;
    if (s_.Read(&mb, 1) != 1) return;
    if (mb > 11) throw GIFException("Invalid LZW code size");
    m_ = mb;
    // C_ is the clear code, E_ the end code, w_ the current code width, T_ the table size at which
    // the width grows, and N_ the next free entry. For m_ = 2: clear 4, end 5, width 3, growth at
    // 8, first free entry 6.
    C_ = 1 << m_;
    E_ = C_ + 1;
    w_ = m_ + 1;
    T_ = 2 * C_;
    N_ = C_ + 2;
    try {
      if (!interlaced) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
          const int v = NextValue();
          if (v < 0) break;
          pixels[i] = static_cast<std::uint8_t>(v);
        }
      } else {
        // Rows go 0, 8, … then 4, 12, … then 2, 6, … then 1, 3, …. The first pass change keeps
        // step 8 and starts at 4; later ones halve the step. The while loop skips passes that have
        // no rows, for example at height 3.
        int row = 0, step = 8, pass = 0;
        bool stop = false;
        for (int r = 0; r < height && !stop; ++r) {
          for (int x = 0; x < width; ++x) {
            const int v = NextValue();
            if (v < 0) {
              stop = true;
              break;
            }
            pixels[static_cast<std::size_t>(row) * width + x] = static_cast<std::uint8_t>(v);
          }
          row += step;
          while (row >= height) {
            if (pass > 0) step /= 2;
            ++pass;
            row = step / 2;
          }
        }
      }
    } catch (...) {
      // One more value is read, with any error of its own ignored, before the first error is
      // rethrown. If that value is the end code, the remaining sub-blocks are skipped.
      try {
        NextValue();
      } catch (...) {
      }
      throw;
    }
    // Reads past the last pixel, so a following end code consumes the rest of the sub-blocks.
    NextValue();
  }

 private:
  void Warn(const char* text) { warnings_.push_back(text); }

  int ReadBits() {
    // The first call answers a clear code without reading, so the tables are set before any data
    // is decoded.
    if (answerClear_) {
      answerClear_ = false;
      return C_;
    }
    if (bitPos_ + w_ >= limit_) {
      // Refill until the code fits; never from bytes the stream did not give.
      for (;;) {
        if (finished_) {
          if (bitPos_ >= limit_) Warn("Decoder bit buffer under-run");
          return -1;
        }
        // The last two bytes of the previous block move to the front, so a code that spans
        // sub-blocks is completed. bitPos_ is rebased: at limit 80 and bit 77, the new position is
        // 77 - 80 + 16 = 13.
        buf_[0] = buf_[lastCount_ - 2];
        buf_[1] = buf_[lastCount_ - 1];
        std::uint8_t size;
        if (s_.Read(&size, 1) != 1) return -1;
        int n = size;
        if (n == 0) {
          finished_ = true;
        } else {
          const std::int64_t remain = std::max<std::int64_t>(0, s_.Size() - s_.Position());
          if (remain < n) {
            Warn("Premature end of data");
            n = static_cast<int>(remain);
          }
          if (n > 0) ReadExact(s_, buf_ + 2, static_cast<std::size_t>(n));
        }
        lastCount_ = n + 2;
        bitPos_ = bitPos_ - limit_ + 16;
        limit_ = (n + 2) * 8;
        if (bitPos_ + w_ <= limit_) break;
      }
    }
    // Codes are packed lowest bit first. Up to three bytes are joined little-endian, then shifted
    // by the bit offset and masked to w_ bits.
    const int first = bitPos_ / 8;
    std::uint32_t v = buf_[first];
    if ((bitPos_ + w_) / 8 >= first + 1) v |= static_cast<std::uint32_t>(buf_[first + 1]) << 8;
    if ((bitPos_ + w_) / 8 >= first + 2) v |= static_cast<std::uint32_t>(buf_[first + 2]) << 16;
    const int code = static_cast<int>((v >> (bitPos_ % 8)) & ((1u << w_) - 1));
    bitPos_ += w_;
    return code;
  }

  int NextValue() {
    if (!stack_.empty()) {
      const int v = stack_.back();
      stack_.pop_back();
      return v;
    }
    return NextCode();
  }

  int NextCode() {
    int code = ReadBits();
    if (code < 0) return code;
    if (code == C_) {
      for (int i = 0; i < 4096; ++i) {
        prefix_[i] = 0;
        suffix_[i] = i < C_ ? i : 0;
      }
      w_ = m_ + 1;
      T_ = 2 * C_;
      N_ = C_ + 2;
      stack_.clear();
      // Repeated clears are skipped. The code after them is output directly and becomes both the
      // first value and the previous code.
      do code = ReadBits();
      while (code == C_);
      F_ = P_ = code;
      return code;
    }
    if (code == E_) {
      if (finished_) return -2;
      std::uint8_t size;
      while (s_.Read(&size, 1) == 1 && size != 0) s_.Seek(size, SeekOrigin::Current);
      finished_ = true;
      return -2;
    }
    const int k0 = code;
    int k = code;
    // A code not yet in the table means the previous string plus its own first value.
    if (k >= N_) {
      stack_.push_back(F_);
      k = P_;
    }
    if (k < 0) throw std::logic_error("a code refers to the value before the first one");
    // Suffixes are pushed from the string's end, so popping yields them in order. The stack cap
    // and the self-prefix check stop looping tables.
    while (k >= C_) {
      if (stack_.size() >= 8192) throw GIFException("Circular decoder table entry");
      stack_.push_back(suffix_[k]);
      if (prefix_[k] == k) throw GIFException("Circular decoder table entry");
      k = prefix_[k];
    }
    if (stack_.size() >= 8192) throw GIFException("Circular decoder table entry");
    F_ = suffix_[k];
    stack_.push_back(F_);
    if (N_ <= 4095) {
      prefix_[N_] = P_;
      suffix_[N_] = F_;
      ++N_;
      // Width grows when the table fills, but not past 12 bits. Once T_ reaches 4096 it stays.
      if (N_ >= T_ && T_ <= 4095) {
        T_ *= 2;
        ++w_;
      }
    }
    P_ = k0;
    const int v = stack_.back();
    stack_.pop_back();
    return v;
  }

  TStream& s_;
  std::vector<std::string>& warnings_;
  int m_ = 0, C_ = 0, E_ = 0, w_ = 0, T_ = 0, N_ = 0, F_ = 0, P_ = 0;
  int prefix_[4096] = {};
  int suffix_[4096] = {};
  std::vector<int> stack_;
  // Holds two carried bytes, a sub-block of up to 255 bytes, and room for the third byte a read
  // may touch.
  std::uint8_t buf_[262] = {};
  int bitPos_ = 0, limit_ = 0, lastCount_ = 2;
  bool finished_ = false, answerClear_ = true;
};

// Decodes the image data at the stream position for a frame of the given
// shape and fill.
inline ReferenceResult ReferenceDecode(TStream& stream, int width, int height, bool interlaced, std::uint8_t fill) {
  ReferenceResult r;
  auto decoder = std::make_unique<ReferenceDecoder>(stream, r.warnings);
  try {
    decoder->Decode(width, height, interlaced, fill, r.pixels);
  } catch (const GIFException& e) {
    r.error = e.what();
  }
  // The position is recorded after errors too.
  r.position = stream.Position();
  return r;
}

}  // namespace velbix::giftest
