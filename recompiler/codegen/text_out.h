// Generated text under construction: one buffer that the emitter appends to with the `<<` of a
// stream. A module prints about a gigabyte of C++ in pieces of a few bytes, so a piece costs a
// bounds check and a copy, inlined where it is printed: the buffer is sized ahead and its unused
// tail is never cleared, and a literal's length is known there. (A std::ostream would pay for its
// sentry and virtual calls on every piece; std::string::append for its own checks and a call.)
#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace tessel::codegen {

class TextOut {
 public:
  TextOut() = default;

  [[gnu::always_inline]] TextOut& operator<<(std::string_view piece) {
    append(piece.data(), piece.size());
    return *this;
  }
  template <std::size_t N>
  [[gnu::always_inline]] TextOut& operator<<(const char (&text)[N]) {
    append(text, std::char_traits<char>::length(text));
    return *this;
  }
  [[gnu::always_inline]] TextOut& operator<<(char c) {
    make_room(1);
    buffer_[size_++] = c;
    return *this;
  }
  // Integers in decimal, as a stream prints them.
  template <std::integral Number>
  requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) TextOut& operator<<(Number value) {
    make_room(24);
    size_ = static_cast<std::size_t>(std::to_chars(&buffer_[size_], &buffer_[size_] + 24, value).ptr - buffer_.data());
    return *this;
  }

  void reserve(std::size_t bytes) {
    if (bytes > buffer_.size()) buffer_.resize(bytes);
  }
  void clear() { size_ = 0; }  // keeps the buffer
  std::size_t size() const { return size_; }
  std::string_view view() const { return {buffer_.data(), size_}; }
  std::string str() const { return std::string(view()); }
  std::string take() {
    std::string text = std::move(buffer_);
    text.resize(size_);
    buffer_.clear();
    size_ = 0;
    return text;
  }

 private:
  [[gnu::always_inline]] void append(const char* piece, std::size_t n) {
    make_room(n);
    std::memcpy(&buffer_[size_], piece, n);
    size_ += n;
  }
  [[gnu::always_inline]] void make_room(std::size_t n) {
    if (buffer_.size() - size_ < n) grow(n);
  }
  // Out of line, so that every piece's append stays a few instructions where it is printed.
  [[gnu::noinline]] void grow(std::size_t n) {
    buffer_.resize(std::max({2 * buffer_.size(), size_ + n, buffer_.capacity()}));  // the capacity first
  }

  std::string buffer_;  // the text is its first size_ characters
  std::size_t size_ = 0;
};

}  // namespace tessel::codegen
