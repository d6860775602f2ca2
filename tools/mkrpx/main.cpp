// mkrpx: turns a big-endian PowerPC ELF executable linked with --emit-relocs into a Wii U
// RPX executable or RPL library. See rpx_converter.h for what the output holds.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "elf/elf_reader.h"
#include "mkrpx/rpx_converter.h"

namespace {

constexpr const char* kUsage =
    "Usage: mkrpx [options] <input.elf> <output>\n"
    "  --compress          zlib-compress every section with contents\n"
    "  --strip-functions   blank function symbols (no complete symbol table)\n"
    "  --rpl               write a library module\n"
    "  --alloc-symbols     give .symtab and .strtab the alloc flag and addresses from 0xC0000000\n"
    "  --zero-relocated    clear every relocated field, leaving it to the loader\n"
    "  --export NAME       export symbol NAME (repeatable; data when it is an object)\n"
    "  --stack-size N      stack size in the file-info block (default 0x10000)\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "mkrpx: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tessel::tools::ConvertOptions options;
  std::vector<std::string_view> files;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--compress") {
      options.compress = true;
    } else if (arg == "--strip-functions") {
      options.strip_functions = true;
    } else if (arg == "--alloc-symbols") {
      options.allocate_symbols = true;
    } else if (arg == "--rpl") {
      options.library = true;
    } else if (arg == "--zero-relocated") {
      options.zero_relocated = true;
    } else if (arg == "--export" && i + 1 < argc) {
      options.exports.emplace_back(argv[++i]);
    } else if (arg == "--stack-size" && i + 1 < argc) {
      char* end = nullptr;
      options.stack_size = static_cast<std::uint32_t>(std::strtoul(argv[++i], &end, 0));
      if (*argv[i] == '\0' || *end != '\0') return fail(std::string("bad stack size: ") + argv[i]);
    } else if (arg.starts_with("-")) {
      std::fputs(kUsage, stderr);
      return 1;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    std::fputs(kUsage, stderr);
    return 1;
  }

  tessel::diagnostics::DiagEngine diag;
  tessel::elf::ElfReader reader(diag);
  auto image = reader.load(std::string(files[0]));
  if (!image) return fail(diag.entries.empty() ? "cannot read input" : diag.entries.back().message);

  std::string error;
  auto bytes = tessel::tools::convert_to_rpx(*image, options, error);
  if (!bytes) return fail(error);
  std::ofstream out(std::string(files[1]), std::ios::binary | std::ios::trunc);
  if (!out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()))) {
    return fail("cannot write " + std::string(files[1]));
  }
  return 0;
}
