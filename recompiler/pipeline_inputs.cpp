#include "pipeline_inputs.h"

#include <cctype>
#include <fstream>

namespace tessel {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    const std::size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// The whole word is one 32-bit hexadecimal number, "0x" optional.
std::optional<std::uint32_t> parse_address_word(std::string_view word) {
  if (word.starts_with("0x") || word.starts_with("0X")) word.remove_prefix(2);
  if (word.empty() || word.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : word) {
    if (hex_digit(c) < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(hex_digit(c));
  }
  return value;
}

// "hint ADDRESS [name=NAME] [forced]", already split into words.
std::optional<analysis::FunctionHint> parse_hint_line(const std::vector<std::string_view>& words) {
  if (words.size() < 2) return std::nullopt;
  std::optional<std::uint32_t> address = parse_address_word(words[1]);
  if (!address) return std::nullopt;
  analysis::FunctionHint hint{*address, "", false};
  bool named = false;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (words[i] == "forced" && !hint.force) {
      hint.force = true;
    } else if (words[i].starts_with("name=") && words[i].size() > 5 && !named) {
      hint.name = std::string(words[i].substr(5));
      named = true;
    } else {
      return std::nullopt;
    }
  }
  return hint;
}

}  // namespace

std::optional<std::uint32_t> parse_hex(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // "0x" counts as a prefix only when a digit follows it; "0xg" reads as 0.
  const std::string_view rest = text.substr(i);
  if ((rest.starts_with("0x") || rest.starts_with("0X")) && rest.size() > 2 && hex_digit(rest[2]) >= 0) i += 2;
  std::uint32_t value = 0;
  std::size_t digits = 0;
  for (; i < text.size() && hex_digit(text[i]) >= 0; ++i, ++digits) {
    value = (value << 4) | static_cast<std::uint32_t>(hex_digit(text[i]));
  }
  if (digits == 0) return std::nullopt;
  return value;
}

AnalyzerEntries read_analyzer_entries(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    AnalyzerEntries result;
    result.error = "cannot read analyzer entries " + path;
    return result;
  }
  return parse_analyzer_entries(in, path);
}

AnalyzerEntries parse_analyzer_entries(std::istream& in, const std::string& path) {
  AnalyzerEntries result;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::size_t at = line.rfind(" at ");
    if (at == std::string::npos) {
      const std::vector<std::string_view> words = words_of(line);
      if (!words.empty() && words[0] == "hint") {
        std::optional<analysis::FunctionHint> hint = parse_hint_line(words);
        if (!hint) {
          result.error = "invalid hint in " + path + " line " + std::to_string(number) + ": " + line;
          result.entries.clear();
          result.hints.clear();
          return result;
        }
        result.hints.push_back(std::move(*hint));
        continue;
      }
    }
    std::string_view token = at == std::string::npos ? std::string_view(line) : std::string_view(line).substr(at + 4);
    if (token.empty() || token[0] == '#') continue;
    if (auto value = parse_hex(token)) result.entries.insert(*value);
  }
  return result;
}

HintsFile read_hints_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    HintsFile result;
    result.error = "cannot read hints file " + path;
    return result;
  }
  return parse_hints_file(in, path);
}

HintsFile parse_hints_file(std::istream& in, const std::string& path) {
  HintsFile result;
  std::size_t number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    auto value = parse_hex(line);
    if (!value) {
      result.error = "invalid hint in " + path + " line " + std::to_string(number) + ": " + line;
      result.hints.clear();
      return result;
    }
    result.hints.push_back({*value, "", true});
  }
  return result;
}

}  // namespace tessel
