// Archive extraction (bsdtar from the release, else the system's tar, and unzip for ZIP files)
// and disc-image decryption (JWUDTool.jar run by a Java runtime), with progress lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "options.h"

namespace vtr {

// Unpacks `archive` into `destination` (created when missing). Throws on any failure.
void extract_archive(const std::filesystem::path& release, const std::filesystem::path& archive,
                     const std::filesystem::path& destination);

// One line of an archive listing with sizes (`tar -tvf` of GNU tar or bsdtar, `unzip -Z -l`):
// whether it names an entry, and that entry's size (0 when the line shows none, as for a device).
struct ListedEntry {
  bool entry = false;
  std::uint64_t size = 0;
};
ListedEntry listed_entry(const std::string& line, bool zipinfo);

// Decrypts the WUD/WUX `image` into the (already emptied) `work` directory with the user's own
// keys, which the Java tool finds beside the image.
void decrypt_disc_image(const std::filesystem::path& release, const std::filesystem::path& image,
                        const std::filesystem::path& work, const Options& options);

}  // namespace vtr
