#include "archive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "process.h"
#include "test_support.h"

namespace vtr {
namespace {
namespace fs = std::filesystem;
using testing::CapturedOutput;
using testing::read_file;
using testing::write_file;

// Everything under `root` except the `skip` subtree: kind, link target or contents per path
// (the size only for files too large to print, such as the archives).
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string key = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      seen[key] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      const std::string bytes = read_file(it->path());
      seen[key] = bytes.size() < 200 ? "file " + bytes : "file of " + std::to_string(bytes.size()) + " bytes";
    } else {
      seen[key] = "other";
    }
  }
  return seen;
}

class ExtractArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    release_ = dir_ / "release";
    fs::create_directories(release_);
  }

  // The release gets its own bsdtar, as a shipped release does.
  void ship_bsdtar() {
    const fs::path bsdtar = find_in_path("bsdtar");
    ASSERT_FALSE(bsdtar.empty()) << "bsdtar is not installed";
    fs::create_directories(release_ / "tools/bsdtar");
    fs::create_symlink(bsdtar, release_ / "tools/bsdtar/bsdtar");
  }

  // A folder "src" holding a small game-like tree, packed by `tool` into `name`.
  fs::path pack(const std::string& name, const std::string& tool, const std::vector<std::string>& arguments) {
    write_file(dir_ / "src/Title/code/Cobalt.rpx", "rpx\n");
    write_file(dir_ / "src/Title/meta/meta.xml", "<menu/>\n");
    write_file(dir_ / "src/Title/content/a.bin", "a");
    std::vector<std::string> args = arguments;
    args.push_back((dir_ / name).string());
    args.push_back("Title");
    run(tool, args, dir_ / "src");
    return dir_ / name;
  }

  testing::TempDir temp_{"vtr-archive"};
  const fs::path dir_ = temp_.path();
  fs::path release_;
};

TEST_F(ExtractArchive, EachToolUnpacksIntoTheDestination) {
  struct Case {
    const char* archive;
    const char* packer;
    std::vector<std::string> pack_arguments;
    bool release_bsdtar;
  };
  const Case cases[] = {
      {"game.zip", "zip", {"-q", "-r"}, true},  // never unzip while the release has bsdtar
      {"game.ZIP", "zip", {"-q", "-r"}, false},
      {"game.tar.xz", "tar", {"-cJf"}, false},
      {"game.tar.xz", "tar", {"-cJf"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + (c.release_bsdtar ? " with bsdtar" : " without bsdtar"));
    fs::remove_all(release_ / "tools");
    if (c.release_bsdtar) ship_bsdtar();
    const fs::path archive = pack(c.archive, c.packer, c.pack_arguments);
    const fs::path out = dir_ / "out" / "new";  // created with its parents
    CapturedOutput output;
    extract_archive(release_, archive, out);
    EXPECT_EQ(read_file(out / "Title/code/Cobalt.rpx"), "rpx\n");
    EXPECT_EQ(read_file(out / "Title/meta/meta.xml"), "<menu/>\n");
    EXPECT_EQ(read_file(out / "Title/content/a.bin"), "a");
    // unzip names the archive in a line of its own that is not an entry; bsdtar and tar say
    // nothing beyond their entries.
    const bool unzipped = output.text().find("Archive:") != std::string::npos;
    EXPECT_EQ(unzipped, std::string(c.archive) == "game.ZIP");
    EXPECT_EQ(output.percents("Scanning archive"), std::vector<int>{-1});
    fs::remove_all(dir_ / "out");
  }
}

TEST_F(ExtractArchive, TenEntriesCountUpToNinetyNineAndATarWarningIsEchoed) {
  if (isatty(STDOUT_FILENO)) GTEST_SKIP() << "progress is drawn for a person on a terminal";
  std::vector<std::string> names;
  for (int i = 0; i < 10; ++i) {
    names.push_back("f" + std::to_string(i));
    write_file(dir_ / "src" / names.back(), std::to_string(i));
  }
  // A time stamp in the future makes tar warn while it extracts.
  run("touch", {"-d", "2100-01-01", (dir_ / "src/f5").string()});
  std::vector<std::string> args = {"--format=ustar", "-cf", (dir_ / "ten.tar").string()};
  args.insert(args.end(), names.begin(), names.end());
  run("tar", args, dir_ / "src");

  CapturedOutput output;
  extract_archive(release_, dir_ / "ten.tar", dir_ / "out");
  EXPECT_EQ(output.percents("Scanning archive"), std::vector<int>{-1});
  EXPECT_EQ(output.percents("Extracting archive"), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 99, 100}));
  EXPECT_NE(output.text().find("\ntar: f5: time stamp"), std::string::npos) << output.text();
  EXPECT_EQ(output.text().find("\nf3\n"), std::string::npos) << "entry lines are swallowed";
  EXPECT_EQ(read_file(dir_ / "out/f9"), "9");
}

TEST_F(ExtractArchive, AnArchiveWithoutEntriesOnlyShowsActivity) {
  if (isatty(STDOUT_FILENO)) GTEST_SKIP() << "progress is drawn for a person on a terminal";
  run("tar", {"-cf", (dir_ / "empty.tar").string(), "-T", "/dev/null"});
  CapturedOutput output;
  extract_archive(release_, dir_ / "empty.tar", dir_ / "out");
  EXPECT_EQ(output.percents("Extracting archive"), (std::vector<int>{-1, 100}));
  EXPECT_TRUE(fs::is_empty(dir_ / "out"));
}

TEST_F(ExtractArchive, Failures) {
  write_file(dir_ / "junk.tar", "not an archive\n");
  write_file(dir_ / "junk.zip", "not an archive\n");
  fs::create_directories(dir_ / "folder.zip");
  struct Case {
    fs::path archive;
    std::string message;
  };
  const Case cases[] = {
      {dir_ / "missing.tar", "Archive does not exist"},
      {dir_ / "folder.zip", "Archive does not exist"},
      {dir_ / "junk.tar", "Unable to list archive entries before extraction"},
      {dir_ / "junk.zip", "Unable to list archive entries before extraction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive.string());
    CapturedOutput output;
    try {
      extract_archive(release_, c.archive, dir_ / "out");
      ADD_FAILURE() << "extracted";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
    EXPECT_TRUE(!fs::exists(dir_ / "out") || fs::is_empty(dir_ / "out"));
  }
}

// Archives built to write outside the folder they are unpacked into: by an absolute name, by a
// ".." component, by a hard link to a file outside, or by a symbolic link leading outside that a
// later entry is written through or over. Whatever each tool makes of them, nothing outside
// the destination may change, and a refusal names the tool that refused.
TEST_F(ExtractArchive, HostileEntriesWriteNothingOutsideTheDestination) {
  const fs::path outside = dir_ / "outside";
  write_file(outside / "target", "original\n");
  write_file(dir_ / "src/payload", "written by the archive\n");
  fs::create_symlink(outside, dir_ / "src/link");
  fs::create_symlink("../outside", dir_ / "src/rlink");
  fs::create_symlink(outside / "target", dir_ / "src/flink");
  write_file(dir_ / "src/T", "T\n");

  struct Attack {
    const char* name;
    std::vector<std::string> members;  // packed from src in this order
    std::string rename;                // bsdtar -s expression for the payload
  };
  const std::string abs = (outside / "abs").string();
  const Attack attacks[] = {
      {"absolute", {"payload"}, ",^payload$," + abs + ","},
      {"dotdot", {"payload"}, ",^payload$,../outside/dotdot,"},
      {"through-link", {"link", "payload"}, ",^payload$,link/through,"},
      {"through-relative-link", {"rlink", "payload"}, ",^payload$,rlink/through,"},
      {"over-link", {"flink", "payload"}, ",^payload$,flink,"},
  };
  struct Extractor {
    const char* format;  // of the archive
    bool release_bsdtar;
    const char* tool;  // that must be named when it refuses
  };
  const Extractor extractors[] = {
      {"ustar", true, "bsdtar"},
      {"zip", true, "bsdtar"},
      {"ustar", false, "tar"},
      {"zip", false, "unzip"},
  };

  std::vector<std::pair<std::string, fs::path>> archives;
  for (const char* format : {"ustar", "zip"}) {
    for (const Attack& attack : attacks) {
      const fs::path archive = dir_ / (std::string(attack.name) + "." + (std::string(format) == "zip" ? "zip" : "tar"));
      std::vector<std::string> args = {"-P", "--format", format, "-s", attack.rename, "-cf", archive.string()};
      args.insert(args.end(), attack.members.begin(), attack.members.end());
      run("bsdtar", args, dir_ / "src");
      archives.emplace_back(format, archive);
    }
  }
  // A hard link whose target names a file outside (absolute, then through ".."), then a file
  // written over that name; tar only, ZIP has no hard links.
  write_file(dir_ / "hard/T", "T\n");
  fs::create_hard_link(dir_ / "hard/T", dir_ / "hard/h");
  write_file(dir_ / "hard/payload", "written by the archive\n");
  const std::pair<const char*, std::string> hard_links[] = {{"hard-absolute", (outside / "target").string()},
                                                            {"hard-dotdot", "../outside/target"}};
  for (const auto& [name, target] : hard_links) {
    const fs::path archive = dir_ / (std::string(name) + ".tar");
    run("tar",
        {"-P", "--format=ustar", "--transform", "s,^T$," + target + ",hRS", "--transform", "s,^payload$,h,", "-cf",
         archive.string(), "T", "h", "payload"},
        dir_ / "hard");
    archives.emplace_back("ustar", archive);
  }

  const fs::path work = dir_ / "work";
  for (const Extractor& extractor : extractors) {
    fs::remove_all(release_ / "tools");
    if (extractor.release_bsdtar) ship_bsdtar();
    for (const auto& [format, archive] : archives) {
      if (format != extractor.format) continue;
      SCOPED_TRACE(archive.filename().string() + " through " + extractor.tool);
      fs::remove_all(work);
      const auto before = snapshot(dir_, work);
      CapturedOutput output;
      try {
        extract_archive(release_, archive, work);
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Step failed: " + std::string(extractor.tool) + " returned ", 0), 0u)
            << e.what();
      }
      EXPECT_EQ(snapshot(dir_, work), before) << output.text();
    }
  }
}

// The listings with sizes that the free-space check reads, as each tool writes them.
TEST(ListedEntry, SizesFromEachToolsListing) {
  const struct {
    const char* line;
    bool zipinfo;
    ListedEntry expected;
  } cases[] = {
      {"-rw-r--r-- root/root      5000 2026-12-14 17:16 a/y z", false, {true, 5000}},  // GNU tar
      {"drwxr-xr-x root/root         0 2026-12-14 17:16 a/", false, {true, 0}},
      {"-rw-r--r--  0 root   root     5000 Dec 14 17:16 a/y z", false, {true, 5000}},  // bsdtar
      {"crw-r--r--  0 root   root   1,3 Dec 14 17:16 dev/null", false, {true, 0}},     // a device
      {"tar: a/b: Cannot open: Permission denied", false, {}},
      {"", false, {}},
      {"-rw-r--r--  3.0 unx     5000 bx     4242 defN 26-Dec-14 17:16 a/y z", true, {true, 5000}},
      {"-rw-a--     2.0 fat       17 tx       17 stor 26-Dec-14 17:16 readme.txt", true, {true, 17}},
      {"Archive:  t.zip", true, {}},
      {"Zip file size: 5572 bytes, number of entries: 4", true, {}},
      {"4 files, 5006 bytes uncompressed, 5006 bytes compressed:  0.0%", true, {}},
  };
  for (const auto& c : cases) {
    const ListedEntry got = listed_entry(c.line, c.zipinfo);
    EXPECT_EQ(got.entry, c.expected.entry) << c.line;
    EXPECT_EQ(got.size, c.expected.size) << c.line;
  }
}

}  // namespace
}  // namespace vtr
