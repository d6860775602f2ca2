#include "archive.h"

#include <algorithm>
#include <string>

#include "console.h"
#include "files.h"
#include "process.h"
#include "require.h"

namespace vtr {
namespace fs = std::filesystem;

namespace {

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

void extract_archive(const fs::path& release, const fs::path& archive, const fs::path& destination) {
  require(is_file(archive), "Archive does not exist");
  fs::create_directories(destination);
  fs::path tool = locate(release, "tools/bsdtar", "bsdtar");
  if (tool == "bsdtar") tool = "tar";
  const std::string a = absolute_path(archive).string(), d = absolute_path(destination).string();
  const bool use_unzip = lower_extension(archive) == ".zip" && tool == "tar";

  progress("Scanning archive", -1);
  unsigned long long entries = 0;
  const LineCallback count = [&](const std::string& line) {
    if (!line.empty()) ++entries;
    return false;
  };
  const int listed = use_unzip ? execute("unzip", {"-Z", "-1", a}, {}, count) : execute(tool, {"-tf", a}, {}, count);
  require(listed == 0, "Unable to list archive entries before extraction");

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
                            line.find("extracting:") != std::string::npos || line.find("creating:") != std::string::npos;
      return is_entry ? entry() : true;
    });
  } else {
    run(tool, {"-xvf", a, "-C", d}, {}, [&](const std::string& line) {
      if (line.empty()) return true;
      const bool diagnostic = (line.size() > 3 && starts_with(line, "tar:")) || (line.size() > 6 && starts_with(line, "bsdtar:"));
      return diagnostic ? true : entry();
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
  console::line("Decrypting disc image using your local keys (e.g. game.key and common.key).");
  run(java,
      {"-jar", absolute_path(jar).string(), "-in", absolute_path(image).string(), "-out", absolute_path(work).string(),
       "-decrypt"},
      absolute_path(image).parent_path());
}

}  // namespace vtr
