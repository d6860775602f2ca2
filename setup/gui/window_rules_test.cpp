/*
 * These tests check the window rules without GTK. Table-driven cases cover displayable and
 * status_for, and three run states cover sensitivity. Each failing case prints its input.
 */
#include "window_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Displayable, KeepsValidTextAndReplacesEachBadByte) {
  const std::string valid = "plain, \xC3\xA9t\xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x8E\xAE\n";
  EXPECT_EQ(vtr::displayable(valid), valid);
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {std::string("a\0b", 3), "a" + replacement + "b"},
      {"x\xFFy", "x" + replacement + "y"},
      {"\xC0\xAF", replacement + replacement},                                      // overlong '/'
      {"\xED\xA0\x80", replacement + replacement + replacement},                    // a surrogate
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},  // past U+10FFFF
      {"end\xE2\x82", "end" + replacement + replacement},                           // cut short
      {"\xE2(", replacement + "("},
  };
  // Here is how "\xE2(" is traced. The lead asks for three bytes but only two remain, so that byte
  // becomes one replacement and '(' is kept. In the surrogate case, the second byte exceeds the ED
  // bound, and the two trailing bytes then fail as leads.
  for (const auto& c : cases) EXPECT_EQ(vtr::displayable(c.in), c.out) << c.in;
}

TEST(StatusFor, FirstKeywordOfTheChunkThenTheProgressStageWins) {
  // A default SetupProgress has no stage, so the first table is decided by keywords alone.
  const vtr::SetupProgress none;
  const struct {
    std::string chunk;
    std::optional<std::string> status;
  } cases[] = {
      {"", std::nullopt},
      {"Copying files\n", std::nullopt},
      {"Downloading zig\nValidated supported Vantor EUR v16 dump.\n", "Downloading required tools..."},
      {"Validated supported Vantor EUR v16 dump.\nrunning tessel recompile\n", "Game dump verified."},
      {"tessel recompile --rpx x\n[100%] Linking\n", "Generating native code..."},
      {"[100%] Built target Cobalt\n", "Completing build..."},
      {"downloading\n", std::nullopt},  // the keywords are matched as written
  };
  for (const auto& c : cases) EXPECT_EQ(vtr::status_for(c.chunk, none), c.status) << c.chunk;

  // A stage overrides the chunk's keyword. With percent -1 it gets "..." instead of a percentage.
  EXPECT_EQ(vtr::status_for("Downloading zig\n", {"Extracting archive", -1}), "Extracting archive...");
  EXPECT_EQ(vtr::status_for("Downloading zig\n", {"Compiling native game", 42}), "Compiling native game (42%)");
  EXPECT_EQ(vtr::status_for("", {"Copying game files", 0}), "Copying game files (0%)");
  EXPECT_EQ(vtr::status_for("", {"Copying game files", 100}), "Copying game files (100%)");
}

TEST(Sensitivity, FollowsTheRunAndTheInstallation) {
  // The arguments are, in order: running, installed, output given, log available.
  const vtr::Sensitivity idle = vtr::sensitivity(false, true, true, true);
  EXPECT_TRUE(idle.run && idle.launch && idle.controls && idle.open_log && idle.inputs);
  EXPECT_FALSE(idle.cancel);

  const vtr::Sensitivity running = vtr::sensitivity(true, true, true, true);
  // While running, only cancel and open_log stay usable; the log stays available throughout the
  // run.
  EXPECT_FALSE(running.run || running.launch || running.controls || running.inputs);
  EXPECT_TRUE(running.cancel && running.open_log);

  // Even with nothing installed, no output and no log, run and inputs remain usable because they
  // depend only on running.
  const vtr::Sensitivity cleared = vtr::sensitivity(false, false, false, false);
  EXPECT_FALSE(cleared.launch || cleared.controls || cleared.open_log || cleared.cancel);
  EXPECT_TRUE(cleared.run && cleared.inputs);
}

}  // namespace
