// The executable image: the module's code sections as one binary blob beside the generated
// sources, and a generated loader, M_ppc_image_init, that checks the blob (size and FNV-1a 64
// fingerprint, known when the blob was made) and the guest memory it will go into, and only
// then copies every section to its guest address and publishes the code ranges to the runtime.
//
// The blob has no header and no padding: the selected sections back to back, in the module's
// section order. The loader knows each section's offset in it.
#include "codegen/ppc_image.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <vector>

#include "codegen/file_set.h"
#include "codegen/hex_text.h"

namespace tessel::codegen {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kGuestCodeLimit = 0x80000000u;

struct ImageSection {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint64_t offset;  // in the blob
  std::uint64_t size;
};

// Code the loader copies: allocated, executable, with bytes, and in the guest's lower half.
bool is_image_section(const rpx::RpxSection& section) {
  return (section.flags & rpx::SHF_ALLOC) != 0 && (section.flags & rpx::SHF_EXECINSTR) != 0 && !section.data.empty() &&
         section.addr < kGuestCodeLimit;
}

// Writes the blob unless the file already holds exactly these bytes, so that its time stamp
// only moves when the code changed.
bool write_blob_if_changed(const fs::path& path, const std::vector<std::uint8_t>& blob) {
  std::error_code ignored;
  if (fs::is_regular_file(path, ignored)) {  // reading a directory would throw, not fail
    std::ifstream existing(path, std::ios::binary);
    if (existing) {
      const std::vector<std::uint8_t> old{std::istreambuf_iterator<char>(existing), std::istreambuf_iterator<char>()};
      if (old == blob) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
  out.flush();
  return out.good();
}

}  // namespace

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes) {
  std::uint64_t h = kFnv1aOffsetBasis;
  for (const std::uint8_t byte : bytes) h = (h ^ byte) * kFnv1aPrime;
  return h;
}

std::optional<std::uint32_t> image_range_end(std::uint32_t address, std::uint64_t size) {
  if (size > 0xFFFFFFFFull - address) return std::nullopt;
  return static_cast<std::uint32_t>(address + size);
}

bool FileSetWriter::emit_ppc_image(const fs::path& out) {
  std::vector<ImageSection> sections;
  std::vector<std::uint8_t> blob;
  for (const rpx::RpxSection& section : rpx_.sections) {
    if (!is_image_section(section)) continue;
    const std::optional<std::uint32_t> end = image_range_end(section.addr, section.data.size());
    if (!end) return fail(kImageRangeOverflowError);
    sections.push_back({section.addr, *end, blob.size(), section.data.size()});
    blob.insert(blob.end(), section.data.begin(), section.data.end());
  }

  const std::string& m = module_.name;
  const fs::path blob_path = out / (m + "_ppc_image.bin");
  if (!write_blob_if_changed(blob_path, blob)) return fail("Cannot write " + blob_path.string());

  // The loader reports every problem by returning false, and touches guest memory only after
  // all checks passed: a half-copied image would run mixed code.
  std::ostringstream text;
  text << file_prologue();
  text << "#include <fstream>\n#include <vector>\n#include <iterator>\n"
       << "bool " << m << "_ppc_image_init(CPUState* cpu, const char* path) {\n"
       << "    if (!cpu || !cpu->mem || !path || cpu->guest_memory_size > WIIU_MEM_SIZE) return false;\n"
       << "    static const TslGuestCodeRange ranges[] = {\n";
  if (sections.empty()) text << "        {0,0},\n";
  for (const ImageSection& s : sections)
    text << "        {0x" << lower_hex(s.begin) << "u,0x" << lower_hex(s.end) << "u},\n";
  text << "    };\n"
       << "    for (uint32_t i=0;i<" << sections.size() << "u;++i)\n"
       << "        if (ranges[i].end > cpu->guest_memory_size || ranges[i].begin > ranges[i].end) return false;\n"
       << "    std::ifstream file(path,std::ios::binary);\n"
       << "    if (!file) return false;\n"
       << "    std::vector<uint8_t> image{std::istreambuf_iterator<char>(file),{}};\n"
       << "    if (image.size() != " << blob.size() << "u) return false;\n"
       << "    uint64_t fingerprint=14695981039346656037ull;\n"
       << "    for(uint8_t byte:image) fingerprint=(fingerprint^byte)*1099511628211ull;\n"
       << "    if(fingerprint!=" << fnv1a64(blob) << "ull) return false;\n";
  for (const ImageSection& s : sections) {
    text << "    tsl_write_memory(cpu->mem,0x" << lower_hex(s.begin) << "u,image.data()+" << s.offset << "u," << s.size
         << "u);\n";
  }
  text << "    cpu->guest_code_ranges=ranges;\n"
       << "    cpu->guest_code_range_count=" << sections.size() << "u;\n"
       << "    return true;\n}\n";

  const fs::path loader_path = out / (m + "_ppc_image.cpp");
  if (!write_text_if_changed(loader_path, text.str())) return fail("Cannot write " + loader_path.string());
  return true;
}

}  // namespace tessel::codegen
