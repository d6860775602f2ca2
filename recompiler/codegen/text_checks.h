// Checks that generated C++ is well formed in the small ways a compiler would reject first:
// braces and parentheses balance outside comments and literals, and every label a goto names is
// defined in the same top-level body. For the fuzz harnesses, which cannot afford a compiler per input.
#pragma once

#include <cctype>
#include <set>
#include <string>
#include <string_view>

namespace tessel::codegen {

// Empty when `text` passes; otherwise what is wrong, with the offending name or offset.
inline std::string generated_text_error(std::string_view text) {
  long braces = 0, parens = 0;
  std::set<std::string, std::less<>> labels, gotos;
  const auto word_at = [&](std::size_t i) {
    std::size_t end = i;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
    return text.substr(i, end - i);
  };
  bool line_start = true;  // only white space so far on this line
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      line_start = true;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) return "unterminated comment at offset " + std::to_string(i);
      i = end + 1;
      continue;
    }
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != c && text[j] != '\n') j += text[j] == '\\' ? 2 : 1;
      if (j >= text.size() || text[j] != c) return "unterminated literal at offset " + std::to_string(i);
      i = j;
      line_start = false;
      continue;
    }
    if (c == '#' && line_start) {  // preprocessor lines hold no code of ours
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
      continue;
    }
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const std::string_view word = word_at(i);
      std::size_t after = i + word.size();
      if (word == "goto") {
        while (after < text.size() && text[after] == ' ') ++after;
        const std::string_view target = word_at(after);
        if (target.empty()) return "goto without a label at offset " + std::to_string(i);
        gotos.emplace(target);
        after += target.size();
      } else if (line_start && after < text.size() && text[after] == ':' &&
                 (after + 1 >= text.size() || text[after + 1] != ':') && word != "default" && word != "public" &&
                 word != "private") {
        if (!labels.emplace(word).second) return "label " + std::string(word) + " defined twice";
      }
      line_start = false;
      i = after - 1;
      continue;
    }
    line_start = false;
    if (c == '{') ++braces;
    if (c == '}' && --braces < 0) return "unbalanced } at offset " + std::to_string(i);
    // Labels belong to the function (or other top-level body) that defines them.
    if (c == '}' && braces == 0) {
      for (const std::string& target : gotos) {
        if (!labels.contains(target)) return "goto " + target + " names no label of its function";
      }
      labels.clear();
      gotos.clear();
    }
    if (c == '(') ++parens;
    if (c == ')' && --parens < 0) return "unbalanced ) at offset " + std::to_string(i);
  }
  if (braces != 0) return "unclosed { at the end";
  if (parens != 0) return "unclosed ( at the end";
  if (!gotos.empty()) return "goto outside every body";
  return {};
}

}  // namespace tessel::codegen
