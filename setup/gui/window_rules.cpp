/*
 * Pure helpers that the setup window calls and that keep no state between calls. displayable
 * rebuilds text one character at a time using character_length. status_for turns one tick's
 * progress or output into a status line. sensitivity turns the run state into the flags for each
 * control.
 */
#include "window_rules.h"

#include <array>
#include <utility>

namespace vtr {

namespace {

// Length of the well-formed UTF-8 character at `text[at]`, or 0 when it is not one (overlong
// forms, surrogates and code points past U+10FFFF are not).
std::size_t character_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead == 0) return 0;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // These bounds are tightened per lead byte below, so that the second byte alone rejects overlong
  // forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // If a lead asks for more bytes than remain, it fails here, so a character cut short at the end
  // is replaced byte by byte.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

std::string displayable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = character_length(text, at);
    if (length == 0) {
      shown += "\xEF\xBF\xBD";
      // Only one byte is skipped, so each later byte is tried again as a lead. A lone continuation
      // byte then fails on its own and earns its own replacement.
      ++at;
    } else {
      shown.append(text, at, length);
      at += length;
    }
  }
  return shown;
}

std::optional<std::string> status_for(std::string_view chunk, const SetupProgress& progress) {
  if (!progress.stage.empty()) {
    // A negative percent means unknown. Zero and 100 are still printed as percentages.
    if (progress.percent < 0) return progress.stage + "...";
    return progress.stage + " (" + std::to_string(progress.percent) + "%)";
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kKeywords{{
      {"Downloading", "Downloading required tools..."},
      {"Validated supported", "Game dump verified."},
      {"recompile", "Generating native code..."},
      {"[100%]", "Completing build..."},
  }};
  // Keywords are tried in table order, not in the order they appear in the chunk. A chunk holding
  // both "recompile" and "[100%]" therefore earns "Generating native code...".
  for (const auto& [keyword, status] : kKeywords) {
    if (chunk.find(keyword) != std::string_view::npos) return std::string(status);
  }
  return std::nullopt;
}

Sensitivity sensitivity(bool running, bool installed, bool output_given, bool log_available) {
  return {
      .run = !running,
      .launch = !running && installed,
      .cancel = running,
      .controls = !running && output_given,
      .open_log = log_available,
      .inputs = !running,
  };
}

}  // namespace vtr
