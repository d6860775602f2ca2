#include "archive.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "console.h"
#include "files.h"
#include "process.h"
#include "require.h"

namespace vtr {
namespace fs = std::filesystem;

namespace {

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

bool is_diagnostic(const std::string& line) {
  return (line.size() > 3 && starts_with(line, "tar:")) || (line.size() > 6 && starts_with(line, "bsdtar:"));
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

bool is_number(const std::string& text) {
  return !text.empty() && text.size() < 20 && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

ListedEntry listed_entry(const std::string& line, bool zipinfo) {
  const std::vector<std::string> f = fields_of(line);
  if (zipinfo) {
    // "-rw-r--r--  3.0 unx  5000 bx  4242 defN 26-Dec-14 17:16 name": the header and the totals
    // line around the entries have no numbers in both size columns.
    if (f.size() < 10 || !is_number(f[3]) || !is_number(f[5])) return {};
    return {true, std::stoull(f[3])};
  }
  if (line.empty() || is_diagnostic(line)) return {};
  // GNU tar: "-rw-r--r-- owner/group 5000 2026-12-14 17:16 name"; bsdtar: "-rw-r--r-- 0 owner
  // group 5000 Dec 14 17:16 name".
  if (f.size() >= 6 && f[1].find('/') != std::string::npos && is_number(f[2])) return {true, std::stoull(f[2])};
  if (f.size() >= 9 && is_number(f[4])) return {true, std::stoull(f[4])};
  return {true, 0};
}

void extract_archive(const fs::path& release, const fs::path& archive, const fs::path& destination) {
  require(is_file(archive), "Archive does not exist");
  fs::create_directories(destination);
  fs::path tool = locate(release, "tools/bsdtar", "bsdtar");
  if (tool == "bsdtar") tool = "tar";
  const std::string a = absolute_path(archive).string(), d = absolute_path(destination).string();
  const bool use_unzip = lower_extension(archive) == ".zip" && tool == "tar";

  progress("Scanning archive", -1);
  // Listed with sizes, so that a disk too small is known before anything is unpacked.
  unsigned long long entries = 0;
  std::uint64_t bytes = 0;
  const LineCallback count = [&](const std::string& line) {
    const ListedEntry listed = listed_entry(line, use_unzip);
    if (listed.entry) {
      ++entries;
      bytes += listed.size;
    }
    return false;
  };
  const int listed = use_unzip ? execute("unzip", {"-Z", "-l", a}, {}, count) : execute(tool, {"-tvf", a}, {}, count);
  require(listed == 0, "Unable to list archive entries before extraction");
  require_space(d, bytes, "Extracting " + archive.filename().string());

  progress("Extracting archive", entries == 0 ? -1 : 0);
  unsigned long long done = 0;
  int last = -1;
  auto entry = [&] {
    if (entries == 0) return false;
    ++done;
    const int percent = static_cast<int>(std::min<unsigned long long>(done * 100 / entries, 99));
    if (percent != last) {
      progress("Extracting archive", percent);
      last = percent;
    }
    return false;
  };
  if (use_unzip) {
    run("unzip", {"-o", a, "-d", d}, {}, [&](const std::string& line) {
      const bool is_entry = line.find("inflating:") != std::string::npos ||
                            line.find("extracting:") != std::string::npos ||
                            line.find("creating:") != std::string::npos;
      return is_entry ? entry() : true;
    });
  } else {
    run(tool, {"-xvf", a, "-C", d}, {}, [&](const std::string& line) {
      if (line.empty()) return true;
      return is_diagnostic(line) ? true : entry();
    });
  }
  progress("Extracting archive", 100);
}

void decrypt_disc_image(const fs::path& release, const fs::path& image, const fs::path& work, const Options& options) {
  progress("Decrypting disc image", -1);
  fs::path java = options.java.empty() ? locate(release, "tools/java/bin", "java") : options.java;
  const fs::path jar = options.jwud.empty() ? release / "tools/JWUDTool.jar" : options.jwud;
  require(is_file(jar),
          "WUD/WUX extraction requires a local JWUDTool.jar in tools/ (or --jwud); no copyrighted keys are bundled");
  require(is_file(java) || java == "java", "A portable Java runtime is needed in tools/java/bin/ or via --java");
  // The tool runs in the image's folder, where a relative --java or --jwud would no longer resolve.
  if (java != "java") java = absolute_path(java);
  // The decrypted files take about as much room as the image holds.
  std::error_code ec;
  const std::uintmax_t image_size = fs::file_size(image, ec);
  require_space(work, ec ? 0 : image_size, "Decrypting " + image.filename().string());
  console::line("Decrypting disc image using your local keys (e.g. game.key and common.key).");
  run(java,
      {"-jar", absolute_path(jar).string(), "-in", absolute_path(image).string(), "-out", absolute_path(work).string(),
       "-decrypt"},
      absolute_path(image).parent_path());
}

}  // namespace vtr
