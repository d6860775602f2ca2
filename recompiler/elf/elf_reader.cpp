#include "elf/elf_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "elf/byte_order.h"
#include "elf/zlib_inflate.h"

namespace tessel::elf {

namespace {

// Upper bound on the bytes all sections of one image may hold together: what deflate can make
// of the whole file at most (it never inflates one byte to more than about 1032), and never over
// 1 GiB. Section headers may point at the same bytes, so a small hostile file could otherwise
// be copied or inflated many times over: a thousand headers on one compressed megabyte of zeros
// made a 40 KB file take 2 GB and 20 s to load. A file whose sections share no bytes stays
// within it however well it compresses.
constexpr std::uint64_t kMaxImageData = std::uint64_t{1} << 30;
constexpr std::uint64_t kMaxInflation = 1032;

std::uint64_t image_data_limit(std::size_t file_size) { return std::min(kMaxImageData, kMaxInflation * file_size); }

}  // namespace

std::optional<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path, bool& opened) {
  // A directory "opens" as a stream on Linux but has no contents to read.
  std::error_code ignored;
  std::ifstream in;
  if (!std::filesystem::is_directory(path, ignored)) in.open(path, std::ios::binary | std::ios::ate);
  opened = in.is_open();
  if (!opened) return std::nullopt;
  std::streamoff size = in.tellg();
  // An ELF32 file addresses at most 4 GiB; anything else is not a file we can read.
  if (size < 0 || size > std::streamoff{0xFFFFFFFF}) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

std::string string_at(std::span<const std::uint8_t> table, std::uint32_t offset) {
  if (offset >= table.size()) return {};
  auto begin = table.begin() + offset;
  auto end = std::find(begin, table.end(), std::uint8_t{0});
  return std::string(begin, end);
}

bool ElfReader::validate_ident(Bytes bytes) {
  if (bytes.size() < sizeof(Elf32_Ehdr)) {
    diag_.error("file too small to be an ELF");
    return false;
  }
  if (bytes[0] != 0x7F || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F') {
    diag_.error("not an ELF file (bad magic)");
    return false;
  }
  if (bytes[4] != 1) {
    diag_.error("only ELF32 is supported");
    return false;
  }
  if (bytes[5] != 2) {
    diag_.error("only big-endian ELF is supported (Wii U is BE)");
    return false;
  }
  return true;
}

bool ElfReader::parse_phdrs(Bytes bytes, const Elf32_Ehdr& header, ElfImage& image) {
  std::uint64_t count = swap_be(header.e_phnum);
  if (count == 0) return true;
  std::uint64_t entsize = swap_be(header.e_phentsize);
  std::uint64_t offset = swap_be(header.e_phoff);
  if (offset + count * entsize > bytes.size()) {
    diag_.error("program header table extends beyond end of file");
    return false;
  }
  if (entsize < sizeof(Elf32_Phdr)) {
    diag_.error("program header entry size " + std::to_string(entsize) + " is smaller than 32");
    return false;
  }
  image.program_headers.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    std::memcpy(&image.program_headers[i], bytes.data() + offset + i * entsize, sizeof(Elf32_Phdr));
  }
  return true;
}

bool ElfReader::parse_shdrs(Bytes bytes, const Elf32_Ehdr& header, ElfImage& image) {
  std::uint64_t count = swap_be(header.e_shnum);
  if (count == 0) return true;
  std::uint64_t entsize = swap_be(header.e_shentsize);
  std::uint64_t table = swap_be(header.e_shoff);
  if (table + count * entsize > bytes.size()) {
    diag_.error("section header table extends beyond end of file");
    return false;
  }
  if (entsize < sizeof(Elf32_Shdr)) {
    diag_.error("section header entry size " + std::to_string(entsize) + " is smaller than 40");
    return false;
  }
  std::uint64_t total_data = 0;
  const std::uint64_t limit = image_data_limit(bytes.size());
  image.sections.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    RawSection& section = image.sections[i];
    Elf32_Shdr& h = section.header;
    std::memcpy(&h, bytes.data() + table + i * entsize, sizeof(Elf32_Shdr));
    std::uint64_t size = swap_be(h.sh_size);
    if (swap_be(h.sh_type) == SHT_NOBITS || size == 0) continue;

    std::uint64_t offset = swap_be(h.sh_offset);
    std::string index = std::to_string(i);
    if (offset + size > bytes.size()) {
      diag_.error("section " + index + " data extends beyond file");
      return false;
    }
    Bytes contents = bytes.subspan(offset, size);
    if (!(swap_be(h.sh_flags) & SHF_COMPRESSED_RPL)) {
      total_data += size;
      if (total_data > limit) {
        diag_.error("section " + index + " data exceeds the image limit of " + std::to_string(limit) +
                    " bytes (1032 times the file, at most 1 GiB)");
        return false;
      }
      section.data.assign(contents.begin(), contents.end());
      continue;
    }

    if (contents.size() < 4) {
      diag_.error("truncated compressed section " + index);
      return false;
    }
    std::uint32_t inflated_size = load_be32(contents.data());
    total_data += inflated_size;
    auto inflated = total_data > limit ? std::nullopt : zlib_inflate(contents.subspan(4), inflated_size);
    if (!inflated || inflated->size() != inflated_size) {
      diag_.error("invalid compressed section " + index);
      return false;
    }
    section.data = std::move(*inflated);
    h.sh_flags = swap_be(swap_be(h.sh_flags) & ~SHF_COMPRESSED_RPL);
    std::memcpy(&h.sh_size, contents.data(), 4);  // the size word, still big-endian
  }
  return true;
}

bool ElfReader::resolve_section_names(Bytes, ElfImage& image) {
  std::size_t table_index = swap_be(image.header.e_shstrndx);
  if (table_index == 0 || table_index >= image.sections.size()) return true;
  const std::vector<std::uint8_t>& table = image.sections[table_index].data;
  for (RawSection& section : image.sections) {
    std::uint32_t offset = swap_be(section.header.sh_name);
    if (offset >= table.size()) continue;
    auto begin = table.begin() + offset;
    auto end = std::find(begin, table.end(), std::uint8_t{0});
    if (end == table.end()) {
      diag_.error("unterminated section name");
      return false;
    }
    section.name.assign(begin, end);
  }
  return true;
}

std::optional<ElfImage> ElfReader::parse(Bytes bytes) {
  if (!validate_ident(bytes)) return std::nullopt;
  ElfImage image{};
  std::memcpy(&image.header, bytes.data(), sizeof(Elf32_Ehdr));
  if (!parse_phdrs(bytes, image.header, image)) return std::nullopt;
  if (!parse_shdrs(bytes, image.header, image)) return std::nullopt;
  if (!resolve_section_names(bytes, image)) return std::nullopt;
  return image;
}

std::optional<ElfImage> ElfReader::load(const std::filesystem::path& path) {
  bool opened = false;
  auto bytes = read_file(path, opened);
  if (!bytes) {
    diag_.error((opened ? "failed to read file: " : "cannot open file: ") + path.string());
    return std::nullopt;
  }
  return parse(*bytes);
}

}  // namespace tessel::elf
