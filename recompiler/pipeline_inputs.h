// The small input files of the recompilation pipeline: an outside analyzer's entries (which may
// carry discovery hints, as the supported game's profile does) and a file of forced hints.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/discovery_records.h"

namespace tessel {

// An unsigned hexadecimal number: leading white space and a "0x" prefix are accepted, parsing
// stops at the first character that is not a hex digit, and the value wraps modulo 2^32.
// Nothing when no digit is found.
std::optional<std::uint32_t> parse_hex(std::string_view text);

// An analyzer entry file, one entry per line: either a bare number or "name at address" (the
// text after the last " at " counts). Empty tokens, tokens starting with '#' and tokens that are
// not numbers are skipped.
//
// A line without " at " whose first word is "hint" is a discovery hint instead, for entries
// that the module's code alone does not reveal:
//
//   hint ADDRESS [name=NAME] [forced]
//
// ADDRESS is hexadecimal ("0x" optional) and NAME the function's name. Discovery starts a
// function at a hint without corroboration when ADDRESS is in code; "forced" starts one at any
// address. Such lines were skipped before hints existed, so every other line means what it
// always meant. A hint line that does not parse is an error
// naming the file and line: a mistyped hint would quietly split or lose a function.
struct AnalyzerEntries {
  std::set<std::uint32_t> entries;
  std::vector<analysis::FunctionHint> hints;
  std::string error;  // set when the file cannot be read or holds a bad hint line
};
AnalyzerEntries read_analyzer_entries(const std::string& path);
// The same from a stream; `path` names the file in errors.
AnalyzerEntries parse_analyzer_entries(std::istream& in, const std::string& path);

// Forced discovery hints, one hexadecimal address per line; empty lines and lines starting
// with '#' are skipped. Any other line that is not a number is an error naming the file and
// line, since forcing a mistyped address would silently split a function.
struct HintsFile {
  std::vector<analysis::FunctionHint> hints;
  std::string error;  // set when the file cannot be read or holds a bad line
};
HintsFile read_hints_file(const std::string& path);
HintsFile parse_hints_file(std::istream& in, const std::string& path);  // `path` names it in errors

}  // namespace tessel
