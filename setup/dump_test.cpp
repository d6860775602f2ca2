/*
 * Google Test cases for dump intake, the game-root search, validation, the game-file copy and the
 * terminal prompt, each run in a fresh temporary directory. TempDirTest points options_.repo at
 * dir_/release, and intake() passes a ROM path to intake_dump with repo/build as the build folder,
 * so unpacked dumps land in repo/build/extracted. Most tests walk a table of cases, each under
 * SCOPED_TRACE with stdout captured, and compare thrown messages exactly through error_of. The
 * disc-image suite builds a Java tool from source once and is skipped without a JDK; SelectInput
 * narrows PATH and feeds std::cin from a string.
 */
#include "dump.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "process.h"
#include "test_release.h"
#include "test_support.h"

namespace vtr {
namespace {
namespace fs = std::filesystem;
using testing::CapturedOutput;
using testing::error_of;
using testing::read_file;
using testing::write_file;

// The exact message validate_dump throws when the digest check fails; intake tests and direct
// validate_dump tests share it.
const char* const kUnsupportedRpx =
    "Unsupported RPX. Only Vantor EUR KVRT00 update v16 (288) is supported; no guessed versions are allowed";
// The message for zero game roots, for more than one, and for a root deeper than the search
// reaches.
const char* const kNotOneRoot =
    "Dump must contain exactly one supported code/content/meta layout (possibly in a wrapper folder)";

// A complete game root whose executable holds `rpx`.
void make_root(const fs::path& root, const std::string& rpx = release::testing::kSupportedRpxBytes) {
  // These three writes are all a root needs: two regular files, plus "content" as a directory
  // because font.bin sits inside it.
  write_file(root / "code/Cobalt.rpx", rpx);
  write_file(root / "content/Common/font.bin", "font");
  write_file(root / "meta/meta.xml", "<menu/>\n");
}

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The release folder must exist before any intake; the tools/ and build/ folders the tests use
    // are made below it.
    options_.repo = dir_ / "release";
    fs::create_directories(options_.repo);
  }

  fs::path intake(const fs::path& rom) {
    // options_ lives across the loop iterations of one test, so a field set for one case, such as
    // jwud or java, stays set until a case clears it.
    options_.rom = rom;
    return intake_dump(options_, options_.repo / "build");
  }

  // temp_ is declared before dir_ so that it is built first; dir_ reads its path during
  // construction.
  testing::TempDir temp_{"vtr-dump"};
  const fs::path dir_ = temp_.path();
  Options options_;
};

using DumpIntake = TempDirTest;

TEST_F(DumpIntake, FindsTheOneGameRootOfAFolder) {
  struct Case {
    const char* name;
    std::vector<const char*> roots;  // below dump/
    const char* expected;            // the root found, or nullptr for the "exactly one" error
  };
  // Depth is counted below dump/: "a/b/c/root" is four folder levels and is found, while
  // "a/b/c/d/root" is five and gives the error.
  const Case cases[] = {
      {"the folder itself", {""}, ""},
      {"a wrapper folder", {"Vantor [KVRT00]"}, "Vantor [KVRT00]"},
      {"four folder levels down", {"a/b/c/root"}, "a/b/c/root"},
      {"five folder levels down", {"a/b/c/d/root"}, nullptr},
      {"two roots", {"one/root", "two/root"}, nullptr},
      {"no root", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dump = dir_ / "dump";
    // Cleared first so that roots made by an earlier case cannot become a second root here.
    fs::remove_all(dump);
    // A folder that is not a root sits beside every layout and must never count as a candidate.
    fs::create_directories(dump / "unrelated");
    for (const char* root : c.roots) make_root(dump / root);
    CapturedOutput output;
    if (c.expected == nullptr) {
      EXPECT_EQ(error_of([&] { intake(dump); }), kNotOneRoot);
      continue;
    }
    EXPECT_EQ(intake(dump), absolute_path(dump / c.expected));
    EXPECT_NE(output.text().find("Validated supported Vantor EUR v16 dump.\n"), std::string::npos);
    // The progress sequence is compared only when stdout is not a terminal.
    if (!isatty(STDOUT_FILENO)) {
      EXPECT_EQ(output.percents("Validating game dump"), (std::vector<int>{-1, 100}));
    }
  }
}

TEST_F(DumpIntake, LinkedFoldersAreCandidatesButAreNotWalkedInto) {
  // This root is two levels inside "elsewhere", so it is reachable only by walking into the linked
  // folder.
  make_root(dir_ / "elsewhere/wrapped/root");
  fs::create_directories(dir_ / "dump");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "dump/wrapper-link");
  // The linked wrapper is not descended into, so no root is found.
  EXPECT_EQ(error_of([&] { resolve_layout(dir_ / "dump"); }), kNotOneRoot);

  fs::create_directory_symlink(dir_ / "elsewhere/wrapped/root", dir_ / "dump/root-link");
  // A link that is itself a root is accepted, and the result keeps the link's own path rather than
  // its target.
  EXPECT_EQ(resolve_layout(dir_ / "dump"), dir_ / "dump/root-link");
}

TEST_F(DumpIntake, RefusesWhatItCannotUse) {
  // A complete layout whose executable differs, so only the digest check can refuse it.
  make_root(dir_ / "other", "another edition\n");
  write_file(dir_ / "game.iso", "iso");
  write_file(dir_ / "game", "no extension");
  struct Case {
    fs::path rom;
    std::string message;
  };
  const Case cases[] = {
      {"", "No ROM dump selected"},
      {dir_ / "sub/../missing.zip", "Selected dump does not exist: " + (dir_ / "missing.zip").string()},
      {dir_ / "game.iso", "Supported inputs: a raw dump directory, .zip, .wux, or .wud"},
      {dir_ / "game", "Supported inputs: a raw dump directory, .zip, .wux, or .wud"},
      {dir_ / "other", kUnsupportedRpx},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rom.string());
    CapturedOutput output;
    EXPECT_EQ(error_of([&] { intake(c.rom); }), c.message);
    // No refused input reaches the success line.
    EXPECT_EQ(output.text().find("Validated"), std::string::npos);
  }
}

TEST_F(DumpIntake, ValidationChecksTheLayoutAndOnlyOptionallyTheDigest) {
  make_root(dir_ / "other", "another edition\n");
  make_root(dir_ / "incomplete");
  fs::remove(dir_ / "incomplete/meta/meta.xml");
  // With check_digest false, any executable passes once the layout is complete.
  EXPECT_NO_THROW(validate_dump(dir_ / "other", false));
  EXPECT_EQ(error_of([&] { validate_dump(dir_ / "other", true); }), kUnsupportedRpx);
  EXPECT_EQ(error_of([&] { validate_dump(dir_ / "incomplete", false); }),
            "Dump missing code/Cobalt.rpx, content/, or meta/meta.xml");
  // The same incomplete layout that makes validate_dump throw makes supported_layout return false
  // without throwing.
  EXPECT_FALSE(supported_layout(dir_ / "incomplete"));
}

TEST_F(DumpIntake, UnpacksZipArchivesIntoTheBuildFolder) {
  const fs::path bsdtar = find_in_path("bsdtar");
  // A missing bsdtar fails the test instead of skipping it.
  ASSERT_FALSE(bsdtar.empty()) << "bsdtar is not installed";
  make_root(dir_ / "src/Vantor");
  struct Case {
    const char* name;
    bool release_bsdtar;
  };
  // The upper-case extension also checks that the suffix is matched without regard to case; that
  // case uses the release's bsdtar, and the other uses the unzip path.
  const Case cases[] = {{"game.ZIP", true}, {"game.zip", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed on every case so that the first case's release bsdtar is gone in the second.
    fs::remove_all(options_.repo / "tools");
    if (c.release_bsdtar) {
      fs::create_directories(options_.repo / "tools/bsdtar");
      fs::create_symlink(bsdtar, options_.repo / "tools/bsdtar/bsdtar");
    }
    // Zipping from dir_/src puts "Vantor/" at the top of the archive, which is why the root is
    // expected at extracted/Vantor.
    run("zip", {"-q", "-r", (dir_ / c.name).string(), "Vantor"}, dir_ / "src");
    // Left over from an earlier intake: emptied first, so it cannot make a second root.
    make_root(options_.repo / "build/extracted/stale");

    CapturedOutput output;
    EXPECT_EQ(intake(dir_ / c.name), options_.repo / "build/extracted/Vantor");
    EXPECT_FALSE(fs::exists(options_.repo / "build/extracted/stale"));
    // unzip names the archive in a line of its own; bsdtar's entry lines are all swallowed.
    EXPECT_EQ(output.text().find("Archive:") != std::string::npos, !c.release_bsdtar) << output.text();
    EXPECT_NE(output.text().find("Validated supported Vantor EUR v16 dump.\n"), std::string::npos);
  }
}

// Disc images go through a stand-in for JWUDTool.jar, compiled from its Java source once.
class DiscImageIntake : public TempDirTest {
 protected:
  static void SetUpTestSuite() {
    // When any of the three JDK tools is missing, jar_dir_ stays empty and SetUp skips every test
    // of the suite.
    if (find_in_path("javac").empty() || find_in_path("jar").empty() || find_in_path("java").empty()) return;
    // The process id in the folder name keeps concurrent test runs from sharing one build folder.
    jar_dir_ = fs::temp_directory_path() / ("vtr-jwudtool-" + std::to_string(getpid()));
    fs::create_directories(jar_dir_);
    CapturedOutput quiet;
    run("javac", {"-d", (jar_dir_ / "classes").string(), VTR_JWUDTOOL_SOURCE});
    // The "e" flag makes JWUDTool the jar's entry point, so "java -jar" runs it.
    run("jar", {"cfe", (jar_dir_ / "JWUDTool.jar").string(), "JWUDTool", "-C", (jar_dir_ / "classes").string(),
                "JWUDTool.class"});
  }
  static void TearDownTestSuite() {
    // The error_code overload keeps cleanup from throwing during suite teardown.
    std::error_code ec;
    if (!jar_dir_.empty()) fs::remove_all(jar_dir_, ec);
  }

  void SetUp() override {
    if (jar_dir_.empty()) GTEST_SKIP() << "no Java development kit to build the JWUDTool stand-in";
    TempDirTest::SetUp();
  }

  // The image, with the user's key beside it as the real tool expects.
  fs::path make_image(const std::string& name, const std::string& executable) {
    write_file(dir_ / "images" / name, executable);
    // game.key is written in the image's folder; the recorded cwd below shows the tool is run from
    // there.
    write_file(dir_ / "images/game.key", "key");
    return dir_ / "images" / name;
  }

  std::vector<std::string> recorded() const {
    // Lines the Java tool writes while it runs; when the file is missing the result is empty.
    std::ifstream in(dir_ / "images/jwudtool-record.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static fs::path jar() { return jar_dir_ / "JWUDTool.jar"; }

  // Shared by every test of the suite and set only by SetUpTestSuite.
  static inline fs::path jar_dir_;
};

TEST_F(DiscImageIntake, DecryptsWithTheJarOfTheReleaseOrTheOneNamed) {
  struct Case {
    const char* image;
    bool release_jar;  // else --jwud, relative to the current directory, and --java
  };
  // The upper-case ".WUX" also checks that the extension is matched without regard to case.
  const Case cases[] = {{"game.wud", true}, {"game.WUX", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    fs::remove_all(options_.repo / "tools");
    // Both are cleared because options_ persists from the previous case.
    options_.jwud.clear();
    options_.java.clear();
    fs::path expected_jar = options_.repo / "tools/JWUDTool.jar";
    if (c.release_jar) {
      fs::create_directories(options_.repo / "tools");
      fs::copy_file(jar(), expected_jar);
    } else {
      expected_jar = jar();
      // Given relative to the current directory; the record below expects the absolute jar path,
      // so intake resolves it before running java.
      options_.jwud = fs::relative(jar());
      options_.java = find_in_path("java");
    }
    const fs::path image = make_image(c.image, release::testing::kSupportedRpxBytes);

    CapturedOutput output;
    EXPECT_EQ(intake(image), options_.repo / "build/extracted/Vantor [KVRT00]");
    // The tool must run in the image's folder and get the jar, input, output folder and -decrypt
    // flag in exactly this order.
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"cwd=" + (dir_ / "images").string(), "arg=-jar", "arg=" + expected_jar.string(),
                                        "arg=-in", "arg=" + image.string(), "arg=-out",
                                        "arg=" + (options_.repo / "build/extracted").string(), "arg=-decrypt"}));
    EXPECT_NE(output.text().find("Decrypting disc image using your local keys (e.g. game.key and common.key).\n"),
              std::string::npos);
    EXPECT_NE(output.text().find("Decrypted " + image.string() + "\n"), std::string::npos) << "tool output is echoed";
    if (!isatty(STDOUT_FILENO)) {
      EXPECT_EQ(output.percents("Decrypting disc image"), std::vector<int>{-1});
    }
  }
}

TEST_F(DiscImageIntake, MissingToolsAndAFailedDecryption) {
  const fs::path image = make_image("game.wud", release::testing::kSupportedRpxBytes);
  // An image with an empty executable makes the Java tool exit with code 3, so its own error text
  // can be checked in the message.
  const fs::path empty_image = make_image("empty.wux", "");
  struct Case {
    const char* name;
    fs::path rom;
    bool release_jar;
    fs::path java;
    std::string message;
  };
  const Case cases[] = {
      {"no jar",
       image,
       false,
       {},
       "WUD/WUX extraction requires a local JWUDTool.jar in tools/ (or --jwud); no copyrighted keys are bundled"},
      {"--java names a missing file", image, true, dir_ / "jre/bin/java",
       "A portable Java runtime is needed in tools/java/bin/ or via --java"},
      {"the tool fails",
       empty_image,
       true,
       {},
       "Step failed: java returned 3\njava reported: Unable to decrypt " + empty_image.string() + ": no title key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // tools/ is rebuilt each case so that a jar copied earlier cannot satisfy the "no jar" case.
    fs::remove_all(options_.repo / "tools");
    if (c.release_jar) {
      fs::create_directories(options_.repo / "tools");
      fs::copy_file(jar(), options_.repo / "tools/JWUDTool.jar");
    }
    options_.java = c.java;
    CapturedOutput output;
    EXPECT_EQ(error_of([&] { intake(c.rom); }), c.message);
  }
}

using CopyGameTree = TempDirTest;

TEST_F(CopyGameTree, RefusesDestinationsThatOverlapTheSource) {
  make_root(dir_ / "dump");
  fs::create_directories(dir_ / "not-a-root/code");
  struct Case {
    fs::path source;
    fs::path destination;
    const char* message;
  };
  const Case cases[] = {
      {dir_ / "dump", dir_ / "dump", "Source and destination must differ"},
      {dir_ / "dump", dir_ / "dump/./", "Source and destination must differ"},
      {dir_ / "dump", dir_ / "dump/Game", "Destination cannot be nested inside the selected ROM source"},
      {dir_ / "not-a-root", dir_ / "Game", "Missing game folders in source"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination.string());
    CapturedOutput output;
    EXPECT_EQ(error_of([&] { copy_game_tree(c.source, c.destination); }), c.message);
    // No case may leave a Game folder inside the dump, which proves each refusal comes before any
    // write.
    EXPECT_FALSE(fs::exists(dir_ / "dump/Game"));
  }
}

TEST_F(CopyGameTree, CopiesTheThreeFoldersIntoASiblingWithMonotoneProgress) {
  make_root(dir_ / "dump");
  // 250 files in all: every percentage from 0 to 99 is reached, each written once.
  for (int i = 0; i < 247; ++i) write_file(dir_ / "dump/content/many" / std::to_string(i), std::to_string(i));
  write_file(dir_ / "dump/readme.txt", "not part of the game");
  // An existing destination keeps files outside the three folders, such as the save, while its
  // older executable is overwritten.
  write_file(dir_ / "dump2/code/Cobalt.rpx", "an older copy");
  write_file(dir_ / "dump2/save/slot0", "kept");

  CapturedOutput output;
  copy_game_tree(dir_ / "dump", dir_ / "dump2");
  EXPECT_EQ(read_file(dir_ / "dump2/code/Cobalt.rpx"), release::testing::kSupportedRpxBytes);
  EXPECT_EQ(read_file(dir_ / "dump2/content/Common/font.bin"), "font");
  EXPECT_EQ(read_file(dir_ / "dump2/content/many/246"), "246");
  EXPECT_EQ(read_file(dir_ / "dump2/meta/meta.xml"), "<menu/>\n");
  EXPECT_EQ(read_file(dir_ / "dump2/save/slot0"), "kept");
  // Files at the source's top level are not copied; only code, content and meta are.
  EXPECT_FALSE(fs::exists(dir_ / "dump2/readme.txt"));
  if (isatty(STDOUT_FILENO)) return;
  // The expected sequence is -1 and then every percentage from 0 to 100 once, in order.
  std::vector<int> expected = {-1};
  for (int percent = 0; percent <= 100; ++percent) expected.push_back(percent);
  EXPECT_EQ(output.percents("Copying game files"), expected);
}

TEST_F(CopyGameTree, ALinkOrSpecialFileStopsTheCopyAfterTheFilesBeforeIt) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* message;
  };
  const Case cases[] = {
      {"symbolic link", [&](const fs::path& at) { fs::create_symlink(dir_ / "dump/meta/meta.xml", at); },
       "Source contains a symlink; refusing to follow it"},
      {"named pipe", [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
       "Unsupported file type inside dump"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "dump");
    fs::remove_all(dir_ / "Game");
    make_root(dir_ / "dump");
    // The odd entry sits inside content, so code is copied before the error and meta is never
    // reached.
    c.make(dir_ / "dump/content/odd");
    CapturedOutput output;
    EXPECT_EQ(error_of([&] { copy_game_tree(dir_ / "dump", dir_ / "Game"); }), c.message);
    EXPECT_EQ(read_file(dir_ / "Game/code/Cobalt.rpx"), release::testing::kSupportedRpxBytes);
    // symlink_status also reports a dangling link, so a copied link would be caught even if its
    // target were missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "Game/content/odd")));
    EXPECT_FALSE(fs::exists(dir_ / "Game/meta"));
  }
}

// Small disks mounted by the test: one with too few bytes, where the copy is refused before it
// writes, and one with too few files, where a copy fails and says which file and why.
TEST_F(CopyGameTree, AFullDiskIsNamedWithItsNumbersOrByTheFileThatFailed) {
  const struct {
    const char* name;
    const char* options;
    std::function<std::string(const fs::path&)> message;
  } cases[] = {
      {"too few bytes", "size=1m",
       [](const fs::path& at) {
         // The source holds 2 MiB in big.bin plus a few small files; require_space rounds that up
         // to 3 MB, while the free figure is rounded down.
         return "Copying game files needs about 3 MB in " + at.string() + ", " +
                std::to_string(fs::space(at).available / (1024 * 1024)) +
                " MB free.\nFree some space there (or choose another folder) and run the setup again; it continues "
                "where it stopped.";
       }},
      // The folders are made first, so that a file is what finds no room.
      {"too few files", "size=8m,nr_inodes=6", [](const fs::path&) { return "Could not copy "; }},
  };
  make_root(dir_ / "dump");
  // Makes the copy larger than the 1 MB disk but smaller than the 8 MB one.
  write_file(dir_ / "dump/content/big.bin", std::string(2 * 1024 * 1024, 'x'));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path small = dir_ / c.name;
    fs::create_directories(small);
    // Mounting needs privileges, and GTEST_SKIP here ends the whole test, leaving later cases
    // unrun.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, c.options) != 0) {
      GTEST_SKIP() << "mounting a small tmpfs is not allowed here (" << std::strerror(errno) << ")";
    }
    // Calling the message builder is how this case is recognised; only the inode-limited case
    // returns the bare prefix.
    if (c.message(small) == "Could not copy ") {
      for (const char* folder : {"code", "content/Common", "meta"}) fs::create_directories(small / folder);
    }
    const std::string expected = c.message(small);
    CapturedOutput output;
    const std::string error = error_of([&] { copy_game_tree(dir_ / "dump", small); });
    // rfind with position 0 tests that the error starts with the expected text.
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    if (error.rfind("Could not copy ", 0) == 0) {
      // A failed copy names the file, the system's reason and a hint about the full disk.
      EXPECT_NE(error.find(": No space left on device\nThe disk is full: free some space in "), std::string::npos)
          << error;
    }
    // Whatever is there is whole.
    for (const auto& entry : fs::recursive_directory_iterator(small)) {
      if (!entry.is_regular_file()) continue;
      EXPECT_EQ(read_file(entry.path()), read_file(dir_ / "dump" / entry.path().lexically_relative(small)))
          << entry.path();
    }
    // MNT_DETACH unmounts lazily, so the unmount happens even while an entry is still in use.
    umount2(small.c_str(), MNT_DETACH);
  }
}

// The terminal prompt, with PATH narrowed to a folder that holds a zenity stand-in or nothing.
class SelectInput : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // getenv returns null when PATH is unset, hence the fallback to an empty string.
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    fs::create_directories(dir_ / "bin");
    // Only dir_/bin is searched from now on, so zenity is found only when a case writes it there.
    setenv("PATH", (dir_ / "bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    TempDirTest::TearDown();
  }

  std::string saved_path_;
};

TEST_F(SelectInput, UsesZenityWhenItAnswersElseTheTypedPath) {
  struct Case {
    const char* name;
    const char* zenity;  // the stand-in's script body, or nullptr for none
    const char* typed;
    const char* expected;
    bool asks_for_path;
    const char* zenity_arguments;  // as the stand-in saw them, one a line; nullptr: not run
  };
  // Answer "2" asks zenity for a directory and "1" for a file; a failing zenity falls back to the
  // typed path; surrounding spaces and quotes are stripped, but a lone quote is kept as typed; a
  // line that is not a number is taken as the path.
  const Case cases[] = {
      {"folder chosen in zenity", "printf '/picked/dump\\r\\n'", "2\n", "/picked/dump", false,
       "--file-selection\n--directory\n--title=Select game dump\n"},
      {"zenity cancelled", "exit 1", "1\n/typed/game.wux\n", "/typed/game.wux", true,
       "--file-selection\n--title=Select ROM image\n"},
      {"no zenity, quoted path", nullptr, "2\n  \"/games/my dump\"\n", "/games/my dump", true, nullptr},
      {"no zenity, a lone quote", nullptr, "2\n\"\n", "\"", true, nullptr},
      {"no number", nullptr, "/games/game.zip\n", "/games/game.zip", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is remade so that a zenity written by an earlier case is gone.
    fs::remove_all(dir_ / "bin");
    fs::create_directories(dir_ / "bin");
    if (c.zenity != nullptr) {
      // The script writes its arguments one per line into zenity-args before running the case's
      // body.
      write_file(dir_ / "bin/zenity",
                 "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir_ / "zenity-args").string() + "\"\n" + c.zenity + "\n");
      // find_in_path accepts only files that are executable, so the script must be given execute
      // permission.
      fs::permissions(dir_ / "bin/zenity", fs::perms::owner_all);
    }
    std::istringstream typed(c.typed);
    // std::cin is read from the case's text until the buffer is put back after the prompt.
    std::streambuf* saved_input = std::cin.rdbuf(typed.rdbuf());
    std::string chosen;
    {
      CapturedOutput output;
      chosen = select_input();
      EXPECT_EQ(output.text().rfind("Choose (1) a ROM file or (2) a raw dump folder: ", 0), 0u);
      const std::string prompt = "Enter the full path to your game dump folder or image: ";
      EXPECT_EQ(output.text().find(prompt) != std::string::npos, c.asks_for_path);
    }
    std::cin.rdbuf(saved_input);
    // Reading to the end of the string sets eof on std::cin, which would break the next case if
    // not cleared.
    std::cin.clear();
    EXPECT_EQ(chosen, c.expected);
    if (c.zenity_arguments != nullptr) {
      EXPECT_EQ(read_file(dir_ / "zenity-args"), c.zenity_arguments);
    }
  }
}

}  // namespace
}  // namespace vtr
