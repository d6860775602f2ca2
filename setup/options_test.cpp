/*
 * Tests the command-line parser and the location defaults. The parse tests compare mode flags,
 * field values and exact exception texts, and the location tests give resolve_locations a fixed
 * program path and compare repo and output against the current directory.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace vtr {
namespace {
namespace fs = std::filesystem;

TEST(CommandLine, ParsesOptions) {
  // "--dump.zip" checks that a value is never read as an option, and the second "--repo" checks
  // that the last occurrence wins.
  const CommandLine c =
      parse_command_line({"--rom", "--dump.zip", "--repo", "r1", "--output", "out", "--java", "j", "--jwud", "w.jar",
                          "--validate-only", "--no-launch", "--toolchain-only", "--repo", "r2"});
  EXPECT_TRUE(c.cli);
  EXPECT_FALSE(c.gui || c.help || c.controls);
  EXPECT_EQ(c.options.rom, "--dump.zip");  // a value is taken whole, even with a leading dash
  EXPECT_EQ(c.options.repo, "r2");         // the last one wins
  EXPECT_EQ(c.options.output, "out");
  EXPECT_EQ(c.options.java, "j");
  EXPECT_EQ(c.options.jwud, "w.jar");
  EXPECT_TRUE(c.options.validate_only && c.options.no_launch && c.options.toolchain_only);
}

TEST(CommandLine, ModeFlags) {
  // Each row lists the arguments and the four expected flags; "--gui" with "--rom" sets both gui
  // and cli, because the parser records them independently.
  const struct {
    std::vector<std::string> arguments;
    bool cli, gui, help, controls;
  } cases[] = {
      {{}, false, false, false, false},
      {{"--output", "x"}, true, false, false, false},
      {{"--gui", "--rom", "d.zip"}, true, true, false, false},
      {{"--controls", "dir", "--cli"}, true, false, false, true},
      {{"-h"}, false, false, true, false},
      {{"--no-launch"}, true, false, false, false},
  };
  for (const auto& c : cases) {
    const CommandLine parsed = parse_command_line(c.arguments);
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    EXPECT_EQ(parsed.cli, c.cli);
    EXPECT_EQ(parsed.gui, c.gui);
    EXPECT_EQ(parsed.help, c.help);
    EXPECT_EQ(parsed.controls, c.controls);
  }
  EXPECT_EQ(parse_command_line({"--controls", "inst"}).controls_dir, "inst");
}

TEST(CommandLine, Errors) {
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--rom"}, "Missing argument for --rom"},      {{"--cli", "--controls"}, "Missing argument for --controls"},
      {{"-h", "--bogus"}, "Unknown option: --bogus"}, {{"--rom=x"}, "Unknown option: --rom=x"},
      {{"--CLI"}, "Unknown option: --CLI"},
  };
  // ADD_FAILURE reports a case that did not throw; "-h" before "--bogus" shows that help does not
  // stop parsing.
  for (const auto& c : cases) {
    try {
      parse_command_line(c.arguments);
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CommandLine, UsageText) {
  const std::string& text = usage_text();
  EXPECT_EQ(text.rfind("VantorSetup - graphical setup (default)\n", 0), 0u);
  EXPECT_NE(text.find("  --java PATH --jwud JAR  Optional WUX/WUD tools\n"), std::string::npos);
  // Eleven line breaks: the heading plus ten option lines, each ending in one.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
}

TEST(Locations, RepoDefaultsToTheProgramsFolderAndOutputBelowIt) {
  Options defaults;
  // The program path's parent becomes repo, and output is repo / "Game".
  resolve_locations(defaults, "/opt/vantor/VantorSetup");
  EXPECT_EQ(defaults.repo, "/opt/vantor");
  EXPECT_EQ(defaults.output, "/opt/vantor/Game");

  Options relative;
  relative.repo = "rel";
  relative.output = "elsewhere";
  resolve_locations(relative, "/opt/vantor/VantorSetup");
  // A relative repo is made absolute against the current directory, while a given output is kept
  // verbatim.
  EXPECT_EQ(relative.repo, fs::current_path() / "rel");
  EXPECT_EQ(relative.output, "elsewhere");

  // This holds whether or not /proc/self/exe can be read, because the fallback also makes the path
  // absolute.
  EXPECT_TRUE(resolve_self("ignored").is_absolute());
}

TEST(Locations, RepoIsMadeNormal) {
  const struct {
    const char* given;
    fs::path repo;
  } cases[] = {
      {"rel/", fs::current_path() / "rel"},
      {"a/../rel/./", fs::current_path() / "rel"},
      {"/opt//vantor/.", "/opt/vantor"},
      {"/..", "/"},
  };
  // Trailing separators, "." and ".." are removed, and "/.." stops at the root; output is built
  // from the normal repo.
  for (const auto& c : cases) {
    Options options;
    options.repo = c.given;
    resolve_locations(options, "/opt/vantor/VantorSetup");
    EXPECT_EQ(options.repo, c.repo) << c.given;
    EXPECT_EQ(options.output, c.repo / "Game") << c.given;
  }
}

}  // namespace
}  // namespace vtr
