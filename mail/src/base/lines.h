// The result lines of a receiving call: at most 256, each a text or no text,
// and a long text that one of them may be handed over as.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace postwick {

inline constexpr std::size_t kMaxResultLines = 256;

using ResultLines = std::vector<std::optional<std::string>>;

// A text of any length made in pieces of 1 MiB: it grows without being
// moved, and goes to its final place piece by piece, each piece given back
// to the system once it is there (the pieces are mapped memory of their
// own), so that it is never held twice.
class LongText {
 public:
  static constexpr std::size_t kPiece = 1 << 20;

  LongText() = default;
  LongText(const LongText&) = delete;
  LongText& operator=(const LongText&) = delete;
  ~LongText() {
    while (!pieces_.empty()) popFront();
  }

  // Throws std::bad_alloc when no memory is left.
  void append(std::string_view s) {
    size_ += s.size();
    while (!s.empty()) {
      if (pieces_.empty() || pieces_.back().used == kPiece) {
        void* p = ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        pieces_.push_back({static_cast<char*>(p), 0});
      }
      Piece& last = pieces_.back();
      const std::size_t n = std::min(s.size(), kPiece - last.used);
      std::memcpy(last.data + last.used, s.data(), n);
      last.used += n;
      s.remove_prefix(n);
    }
  }
  std::size_t size() const { return size_; }

  // Hands the pieces to take (a std::string_view each) in order, giving
  // each back after it; the text is empty afterwards.
  template <class Take>
  void drain(Take&& take) {
    while (!pieces_.empty()) {
      take(std::string_view(pieces_.front().data, pieces_.front().used));
      popFront();
    }
    size_ = 0;
  }

  // The whole text as one string (drained).
  std::string take() {
    std::string out;
    out.reserve(size_);
    drain([&](std::string_view s) { out.append(s); });
    return out;
  }

 private:
  struct Piece {
    char* data;
    std::size_t used;
  };
  void popFront() {
    ::munmap(pieces_.front().data, kPiece);
    pieces_.pop_front();
  }

  std::deque<Piece> pieces_;
  std::size_t size_ = 0;
};

// A line of the result handed over as a long text: its place among the
// lines (which hold an empty text there) and the text.
struct LongLine {
  std::size_t index = static_cast<std::size_t>(-1);
  LongText text;
};

}  // namespace postwick
