// `VantorSetup --controls DIR` as a user meets it: the real program in a private X server,
// clicked and typed at through the X server with xdotool, so the window's real coordinates and
// SDL's own translation of X input are what the editor sees.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "test_child.h"
#include "test_display.h"

namespace {
namespace fs = std::filesystem;
namespace vc = vtr_controls;

const std::string kSetup = VANTOR_SETUP;

::testing::Environment* const x_server = ::testing::AddGlobalTestEnvironment(new vtr::testing::XServerEnvironment);

using vtr::testing::Child;
using vtr::testing::Environment;
using vtr::testing::Result;
using vtr::testing::run;

fs::path temp_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("vtr-editor-e2e-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

bool empty_dir(const fs::path& dir) { return fs::is_empty(dir); }

// The editor's window, once it is mapped.
std::string find_window() {
  const Result r = run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Vantor Port - Input Bindings$"});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out.substr(0, r.out.find('\n'));
}

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const Result r = run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
}

// Left click at window coordinates.
void click(const std::string& window, int x, int y) {
  xdotool({"mousemove", "--window", window, "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

int row_y(int slot) { return 193 + 32 * slot + 15; }

TEST(EditorProgram, EditsAndSavesThroughTheWindow) {
  const fs::path dir = temp_dir("save");
  Child editor({kSetup, "--controls", dir.string()}, {});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty());
  const Result geometry = run({"xdotool", "getwindowgeometry", window});
  EXPECT_NE(geometry.out.find("Geometry: 1050x770"), std::string::npos) << geometry.out;
  xdotool({"windowfocus", window});

  click(window, 500, row_y(1));  // B, keyboard column
  xdotool({"key", "x"});
  // Over the rows the wheel scrolls them: four steps down.
  xdotool({"mousemove", "--window", window, "--sync", "500", std::to_string(row_y(6))});
  xdotool({"click", "--repeat", "4", "5"});
  click(window, 500, row_y(0));  // now row 4, DPad Up
  xdotool({"key", "Up"});
  click(window, 727, 124);  // SENS +
  click(window, 100, 124);  // MOUSE CAMERA
  click(window, 150, 707);  // SAVE AND CLOSE

  const Result r = editor.finish(std::chrono::seconds(20));
  EXPECT_EQ(r.status, 0) << r.err;
  for (const fs::path& file : {dir / "controls.ini", vc::profile_path(dir, "keyboard")}) {
    SCOPED_TRACE(file.string());
    const vc::Config saved = vc::load(file);
    vc::Config expected = vc::defaults();
    expected.bindings[1].key = 27;  // SDL_SCANCODE_X
    expected.bindings[4].key = 82;  // SDL_SCANCODE_UP
    expected.sensitivity = 0.005f * 1.25f;
    expected.mouse_camera = false;
    EXPECT_EQ(saved, expected);
  }
  fs::remove_all(dir);
}

TEST(EditorProgram, EscapeCancelsTheCaptureThenClosesWithoutSaving) {
  const fs::path dir = temp_dir("escape");
  Child editor({kSetup, "--controls", dir.string()}, {});
  const std::string window = find_window();
  ASSERT_FALSE(window.empty());
  xdotool({"windowfocus", window});
  click(window, 500, row_y(2));
  xdotool({"key", "Escape"});
  click(window, 727, 124);  // still open: SENS + is a click like any other
  xdotool({"key", "Escape"});
  const Result r = editor.finish(std::chrono::seconds(20));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(empty_dir(dir));
  fs::remove_all(dir);
}

TEST(EditorProgram, SmokeTestDrawsOneFrameAndWritesNothing) {
  const fs::path dir = temp_dir("smoke");
  for (const char* value : {"1", "1yes"}) {
    const Result r = run({kSetup, "--controls", (dir / "Game").string()}, {{"VANTOR_CONTROLS_SMOKE_TEST", value}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(empty_dir(dir));
  }
  fs::remove_all(dir);
}

TEST(EditorProgram, WithoutADisplayFailsCleanly) {
  const fs::path dir = temp_dir("no-display");
  const Result r = run({kSetup, "--controls", dir.string()}, {{"DISPLAY", std::nullopt},
                                                              {"WAYLAND_DISPLAY", std::nullopt},
                                                              {"SDL_VIDEODRIVER", std::nullopt},
                                                              {"VANTOR_CONTROLS_SMOKE_TEST", "1"}});
  EXPECT_EQ(r.status, 1);
  // (Other libraries SDL tries on the way may have printed their own lines before.)
  EXPECT_NE(r.err.find("The input-binding editor could not start: "), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(empty_dir(dir));
  fs::remove_all(dir);
}

}  // namespace
