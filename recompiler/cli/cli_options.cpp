/*
 * Turns argv into CliOptions. parse first handles "help" and "version", then takes an optional
 * command word from kCommands, and keeps Recompile when none matches. It then walks the remaining
 * arguments: flags set fields, and an option with a following argument takes that argument as its
 * value. Any other dash word stops parsing, and plain words are kept in order. The first plain
 * word becomes the module unless --rpx gave one, and for disasm the words left must be the two
 * addresses parse_range checks. Every error is printed here, so a caller only sees an empty
 * result.
 */
#include "cli/cli_options.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace tessel::cli {

namespace {

struct CommandWord {
  std::string_view word;
  Command command;
};

// Command words count only as the first argument. A first argument that matches none of them stays
// an ordinary word, so "game.rpx" alone recompiles.
constexpr CommandWord kCommands[] = {
    {"recompile", Command::Recompile}, {"audit", Command::Audit},       {"inspect", Command::Inspect},
    {"symbols", Command::Symbols},     {"sections", Command::Sections}, {"exports", Command::Exports},
    {"imports", Command::Imports},     {"disasm", Command::Disasm},     {"analyze", Command::Analyze},
};

// Printed right after "Usage: " and the program name, which is why it starts with a space.
constexpr const char* kUsageBody =
    " <command> [options]\n"
    "\n"
    "Commands:\n"
    "  recompile   Recompile an RPX to C++ (default)\n"
    "  audit       Write read-only discovery/CFG/semantics JSON inventory\n"
    "  inspect     Inspect binary structure\n"
    "  symbols     List symbols\n"
    "  sections    List sections\n"
    "  exports     List RPL exports\n"
    "  imports     List RPL imports\n"
    "  disasm      Disassemble a range\n"
    "  analyze     Find the functions and build their control-flow graphs; print a summary\n"
    "  help        Show this help\n"
    "  version     Show version\n"
    "\n"
    "Options:\n"
    "  -o <dir>    Output directory (default: output)\n"
    "  -l <rpl>    Add RPL search path or file\n"
    "  -c <cfg>    Config file path\n"
    "  -v          Verbose output\n"
    "  --no-color  Disable coloured output\n"
    "  --emit-ppc-image  Emit relocated executable image for hybrid prototype\n"
    "  --hints-file F    Diagnostic only: force extra entries (hex address per line)\n"
    "  --output <dir>    Same as -o\n"
    "  --verbose         Same as -v\n"
    "  --rpx <file>      The module to read (instead of the first argument)\n"
    "  --analyzer-entries F  Outside analyzer's entries and hints (the game's profile)\n"
    "  --no-codegen      Stop once the module is loaded (and linked)\n"
    "\n"
    "The module file is the first argument that is not an option (or give --rpx).\n"
    "disasm FILE START END prints each word from START up to END (hexadecimal, 0x optional,\n"
    "multiples of 4, END exclusive): address, word, mnemonic.\n";

constexpr const char* kDisasmUsage = " disasm FILE START END (hexadecimal addresses, END exclusive)\n";

// "%.*s" with an explicit length, since a string_view need not end in a null character.
void unknown_option(std::string_view arg) {
  std::fprintf(stderr, "unknown option: %.*s\n", static_cast<int>(arg.size()), arg.data());
}

// The whole word is one 32-bit hexadecimal number, "0x" optional.
std::optional<std::uint32_t> parse_address(std::string_view word) {
  // The prefix is stripped before the length check, so "0x" alone becomes empty and is rejected.
  // At most eight digits remain, so the value always fits 32 bits: "100000000" has nine and fails.
  if (word.starts_with("0x") || word.starts_with("0X")) word.remove_prefix(2);
  if (word.empty() || word.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value, 16);
  // from_chars stops at the first non-digit, so "12zz" would yield 0x12 without the end check. It
  // also rejects a leading "+" outright.
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// disasm's range from its words after the file; false after printing what is wrong.
bool parse_range(const char* argv0, const std::vector<std::string_view>& words, CliOptions& options) {
  std::string problem;
  std::optional<std::uint32_t> start, end;
  // The checks run in this order and only the first problem found is reported: count, each
  // address, alignment, then order.
  if (words.size() != 2) {
    problem = words.size() < 2 ? "disasm needs a start and an end address" : "disasm takes two addresses";
  } else if (!(start = parse_address(words[0]))) {
    problem = "not a hexadecimal address: " + std::string(words[0]);
  } else if (!(end = parse_address(words[1]))) {
    problem = "not a hexadecimal address: " + std::string(words[1]);
  } else if (*start % 4 != 0 || *end % 4 != 0) {
    problem = "addresses must be multiples of 4";
  } else if (*end <= *start) {
    // Equal addresses are rejected too, so "8 8" is an error, not an empty range.
    problem = "the end address must lie above the start address";
  }
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\nUsage: %s%s", problem.c_str(), argv0, kDisasmUsage);
    return false;
  }
  // Reached only when no problem was set, which means both addresses parsed.
  options.start = *start;
  options.end = *end;
  return true;
}

}  // namespace

void print_usage(const char* argv0) { std::printf("Usage: %s%s", argv0, kUsageBody); }

void print_version() { std::printf("Tessel v0.1.0\n"); }

// Disasm and Analyze are not listings.
bool is_listing(Command command) {
  switch (command) {
    case Command::Inspect:
    case Command::Symbols:
    case Command::Sections:
    case Command::Exports:
    case Command::Imports: return true;
    default: return false;
  }
}

std::optional<CliOptions> parse(int argc, const char* const* argv) {
  if (argc < 2) {
    // With no arguments argv[0] may be missing or null, so a fixed name stands in for it.
    print_usage(argc > 0 && argv[0] ? argv[0] : "tessel");
    return std::nullopt;
  }
  CliOptions options;
  std::string_view first = argv[1];
  // "help" and "version" are recognised only as the first argument; later they are plain words.
  if (first == "help") {
    print_usage(argv[0]);
    return std::nullopt;
  }
  if (first == "version") {
    print_version();
    return std::nullopt;
  }
  int i = 1;
  for (const CommandWord& c : kCommands) {
    if (first == c.word) {
      options.command = c.command;
      i = 2;
      break;
    }
  }

  bool rpx_option = false;
  std::vector<std::string_view> words;  // the arguments that are not options, in order
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--no-color") {
      options.color = false;
    } else if (arg == "--no-codegen") {
      options.no_codegen = true;
    } else if (arg == "--emit-ppc-image") {
      options.emit_ppc_image = true;
    } else if (has_value && (arg == "-o" || arg == "--output")) {
      // The next argument is taken even if it starts with a dash, so "-o -x" sets the directory to
      // "-x". Repeats overwrite, except -l, which appends.
      options.output_dir = argv[++i];
    } else if (has_value && arg == "-l") {
      options.rpl_paths.emplace_back(argv[++i]);
    } else if (has_value && arg == "-c") {
      options.config_path = argv[++i];
    } else if (has_value && arg == "--rpx") {
      options.input = argv[++i];
      rpx_option = true;
    } else if (has_value && arg == "--hints-file") {
      options.hints_file = argv[++i];
    } else if (has_value && arg == "--analyzer-entries") {
      options.analyzer_entries = argv[++i];
    } else if (arg.starts_with("-")) {
      unknown_option(arg);
      return std::nullopt;
    } else {
      words.push_back(arg);
    }
  }
  // The first word names the module unless --rpx did; disasm's range follows it.
  if (!rpx_option && !words.empty()) {
    // With --rpx set, every plain word is left for disasm's range. For other commands, words after
    // the first are dropped.
    options.input = words.front();
    words.erase(words.begin());
  }
  // Only disasm looks at the words left over.
  if (options.command == Command::Disasm && !parse_range(argv[0], words, options)) return std::nullopt;
  return options;
}

}  // namespace tessel::cli
