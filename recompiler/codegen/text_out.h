// Generated text under construction: one string that the emitter appends to with the `<<` of a
// stream. A module prints about a gigabyte of C++; a std::ostream would pay for its sentry and
// virtual calls on every piece of it.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace tessel::codegen {

class TextOut {
 public:
  TextOut() = default;

  TextOut& operator<<(std::string_view piece) {
    text_.append(piece);
    return *this;
  }
  TextOut& operator<<(const char* piece) { return *this << std::string_view(piece); }
  TextOut& operator<<(const std::string& piece) { return *this << std::string_view(piece); }
  TextOut& operator<<(char c) {
    text_.push_back(c);
    return *this;
  }
  // Integers in decimal, as a stream prints them.
  template <std::integral Number>
    requires(!std::same_as<Number, char> && !std::same_as<Number, bool>)
  TextOut& operator<<(Number value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    text_.append(digits, end);
    return *this;
  }

  void reserve(std::size_t bytes) { text_.reserve(bytes); }
  void clear() { text_.clear(); }  // keeps the capacity
  const std::string& str() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace tessel::codegen
