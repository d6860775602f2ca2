// The setup window as a user meets it: the sample release's own VantorSetup in a private X
// server, typed at and closed through the X server (xdotool, and the window manager's close
// message), with the real worker child, tessel, CMake, Ninja and Zig behind it.
//
// The buttons are reached with the keyboard: focus starts in the dump entry and Tab follows the
// layout (top to bottom, left to right) over the controls that are sensitive, which does not
// depend on fonts or theme:
//   dump entry, Choose file, Choose folder, installation entry, Browse, Java entry, Browse,
//   JWUDTool.jar entry, Browse, launch check button, Controls..., Install / Rebuild (11),
//   Validate dump (12), Launch installed game (13, only with an installation).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_child.h"
#include "test_display.h"
#include "test_files.h"

namespace vtr::testing {
bool close_window(const std::string& id);
}

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vtr::testing::Child;
using vtr::testing::Environment;
using vtr::testing::Result;
using vtr::testing::run;

::testing::Environment* const x_server = ::testing::AddGlobalTestEnvironment(new vtr::testing::XServerEnvironment);

const std::string kSetup = VANTOR_SETUP;
const std::string kSampleRelease = SAMPLE_RELEASE;
const std::string kSampleDump = SAMPLE_DUMP;
const std::string kGameOutput = "Hello from the recompiled sample";

constexpr int kTabsToInstall = 11;
constexpr int kTabsToValidate = 12;
constexpr int kTabsToLaunch = 13;

// GTK's accessibility bridge looks for a session bus that a test machine may lack.
const Environment kGtkEnvironment{{"NO_AT_BRIDGE", "1"}, {"GDK_BACKEND", "x11"}};

fs::path temp_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("vtr-window-e2e-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A fresh copy of the sample release, so that its VantorSetup pins the sample's executable and
// nothing of an earlier run (compiler, recompilation, game build) is reused.
fs::path copy_release(const fs::path& dir) {
  const fs::path release = dir / "release";
  fs::copy(kSampleRelease, release, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const char* stale : {"game", "generated", "toolchain", "logs"}) fs::remove_all(release / "build" / stale);
  fs::remove_all(release / "Game");
  return release;
}

struct ProcessInfo {
  pid_t pid = 0;
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
};

std::vector<ProcessInfo> processes() {
  std::vector<ProcessInfo> found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = vtr::testing::read_file(entry.path() / "stat");
    const std::size_t end = stat.rfind(')');  // the command name may hold anything
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 1));
    ProcessInfo info;
    info.pid = std::stoi(name);
    fields >> info.state >> info.parent >> info.group;
    if (fields) found.push_back(info);
  }
  return found;
}

std::vector<ProcessInfo> children_of(pid_t parent) {
  std::vector<ProcessInfo> children;
  for (const ProcessInfo& p : processes()) {
    if (p.parent == parent) children.push_back(p);
  }
  return children;
}

// Processes of the group that still run (zombies wait only for whoever adopted them).
std::vector<pid_t> live_members(pid_t group) {
  std::vector<pid_t> members;
  for (const ProcessInfo& p : processes()) {
    if (p.group == group && p.state != 'Z') members.push_back(p.pid);
  }
  return members;
}

// Polls `done` every 200 ms (collecting the child's output meanwhile) until it holds or
// `limit` has passed; returns its last value.
bool wait_for(Child& child, std::chrono::seconds limit, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    child.pump(200);
  }
  return true;
}

void xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const Result r = run(argv);
  EXPECT_EQ(r.status, 0) << r.err;
}

// The setup window of a running VantorSetup, focused once it is mapped.
std::string find_window() {
  const Result r = run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Vantor Port - Setup$"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string window = r.out.substr(0, r.out.find('\n'));
  if (!window.empty()) xdotool({"windowfocus", "--sync", window});
  return window;
}

// Moves the focus from the dump entry `tabs` controls on and presses that button.
void press(int tabs) {
  xdotool({"key", "--delay", "60", "--repeat", std::to_string(tabs), "Tab"});
  xdotool({"key", "space"});
}

// Closes the window and expects VantorSetup to end normally.
void close_and_finish(Child& setup, const std::string& window) {
  ASSERT_TRUE(vtr::testing::close_window(window));
  const Result r = setup.finish(60s);
  EXPECT_EQ(r.status, 0) << r.err;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(SetupWindow, SmokeTestBuildsTheWindowAndExits) {
  const fs::path dir = temp_dir("smoke");
  Environment environment = kGtkEnvironment;
  environment.emplace_back("VANTOR_GUI_SMOKE_TEST", "1");
  const std::vector<std::vector<std::string>> command_lines{
      {kSetup}, {kSetup, "--gui", "--rom", kSampleDump, "--repo", dir.string(), "--no-launch"}};
  for (const auto& argv : command_lines) {
    const Result r = run(argv, environment);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // Nothing ran: no log was started.
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(dir);
}

TEST(SetupWindow, ValidatesATypedDumpPath) {
  const fs::path dir = temp_dir("validate");
  const fs::path release = copy_release(dir);
  const fs::path log = release / "build" / "logs" / "setup-latest.log";
  Child setup({(release / "VantorSetup").string()}, kGtkEnvironment, dir.string());
  const std::string window = find_window();
  ASSERT_FALSE(window.empty());
  xdotool({"type", "--delay", "20", kSampleDump});
  press(kTabsToValidate);

  const bool validated = wait_for(setup, 120s, [&] {
    return vtr::testing::read_file(log).find("Validated supported Vantor EUR v16 dump.\n") != std::string::npos &&
           children_of(setup.pid()).empty();
  });
  EXPECT_TRUE(validated) << vtr::testing::read_file(log);
  std::this_thread::sleep_for(1s);  // a tick or two to take the end of the run
  close_and_finish(setup, window);
  EXPECT_FALSE(fs::exists(release / "Game")) << "validation installed something";
  EXPECT_EQ(vtr::testing::read_file(log).find("Setup failed"), std::string::npos) << vtr::testing::read_file(log);
  fs::remove_all(dir);
}

TEST(SetupWindow, ChoosesTheDumpInAFileDialog) {
  const fs::path dir = temp_dir("choose");
  const fs::path release = copy_release(dir);
  const fs::path log = release / "build" / "logs" / "setup-latest.log";
  Child setup({(release / "VantorSetup").string()}, kGtkEnvironment, dir.string());
  const std::string window = find_window();
  ASSERT_FALSE(window.empty());
  press(1);  // "Choose file"
  const Result dialog = run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Select file$"});
  ASSERT_EQ(dialog.status, 0) << dialog.err;
  xdotool({"windowfocus", "--sync", dialog.out.substr(0, dialog.out.find('\n'))});
  // The chooser's location field takes a typed path; Return accepts it ("_Open"). The pauses
  // let the chooser settle (its first view is filled in the background) between the steps.
  std::this_thread::sleep_for(1s);
  xdotool({"key", "ctrl+l"});
  std::this_thread::sleep_for(500ms);
  xdotool({"type", "--delay", "20", kSampleDump});
  std::this_thread::sleep_for(1s);
  xdotool({"key", "Return"});
  EXPECT_TRUE(wait_for(setup, 30s, [] {
    return run({"xdotool", "search", "--onlyvisible", "--name", "^Select file$"}).out.empty();
  }));

  // The focus is back on "Choose file".
  xdotool({"windowfocus", "--sync", window});
  press(kTabsToValidate - 1);
  const bool validated = wait_for(setup, 120s, [&] {
    return vtr::testing::read_file(log).find("Validated supported Vantor EUR v16 dump.\n") != std::string::npos &&
           children_of(setup.pid()).empty();
  });
  EXPECT_TRUE(validated) << vtr::testing::read_file(log);
  close_and_finish(setup, window);
  fs::remove_all(dir);
}

// The other visible windows of VantorSetup. (Inside the window's process the locale is UTF-8,
// so SDL names the editor's window in UTF8_STRING, which xdotool's name search does not read.)
std::vector<std::string> other_windows(const std::string& window) {
  const Result r = run({"xdotool", "search", "--onlyvisible", "--class", "^VantorSetup$"});
  std::vector<std::string> others;
  std::istringstream ids(r.out);
  for (std::string id; std::getline(ids, id);) {
    if (id != window) others.push_back(id);
  }
  return others;
}

TEST(SetupWindow, OpensTheControlsEditorForTheInstallation) {
  const fs::path dir = temp_dir("controls");
  const fs::path game = dir / "Game";
  Child setup({kSetup, "--gui", "--output", game.string()}, kGtkEnvironment, dir.string());
  const std::string window = find_window();
  ASSERT_FALSE(window.empty());
  press(kTabsToInstall - 1);  // "Controls..."
  ASSERT_TRUE(wait_for(setup, 30s, [&] { return other_windows(window).size() == 1; }));
  const Result title = run({"xdotool", "getwindowname", other_windows(window)[0]});
  EXPECT_EQ(title.out, "Vantor Port - Input Bindings\n");
  xdotool({"windowfocus", "--sync", other_windows(window)[0]});
  xdotool({"key", "Escape"});  // closes the editor without saving
  EXPECT_TRUE(wait_for(setup, 30s, [&] { return other_windows(window).empty(); }));
  close_and_finish(setup, window);
  EXPECT_FALSE(fs::exists(game)) << "the editor saved";
  fs::remove_all(dir);
}

// The whole setup through the window, then the installation as the window finds it: a
// validation that does not launch the game, and the launch button.
TEST(SetupWindow, InstallsLaunchesAndRevalidates) {
  const fs::path dir = temp_dir("install");
  const fs::path release = copy_release(dir);
  const fs::path game = release / "Game";
  const fs::path log = release / "build" / "logs" / "setup-latest.log";
  const std::vector<std::string> with_dump{(release / "VantorSetup").string(), "--gui", "--rom", kSampleDump};

  {
    SCOPED_TRACE("install, then the automatic launch");
    Child setup(with_dump, kGtkEnvironment, dir.string());
    const std::string window = find_window();
    ASSERT_FALSE(window.empty());
    press(kTabsToInstall);
    const bool launched = wait_for(setup, 900s, [&] {
      return setup.out().find(kGameOutput) != std::string::npos ||
             vtr::testing::read_file(log).find("Setup failed") != std::string::npos;
    });
    ASSERT_TRUE(launched) << vtr::testing::read_file(log);
    ASSERT_NE(setup.out().find(kGameOutput), std::string::npos) << vtr::testing::read_file(log);
    EXPECT_NE(vtr::testing::read_file(log).find("Private game build completed in " + game.string() + "\n"),
              std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(game / "Vantor"));
    close_and_finish(setup, window);
  }
  {
    SCOPED_TRACE("validation with the launch check button active");
    fs::remove(log);  // so that only this run's log can satisfy the wait
    Child setup(with_dump, kGtkEnvironment, dir.string());
    const std::string window = find_window();
    ASSERT_FALSE(window.empty());
    press(kTabsToValidate);
    const bool validated = wait_for(setup, 120s, [&] {
      return vtr::testing::read_file(log).find("Validated supported Vantor EUR v16 dump.\n") != std::string::npos &&
             children_of(setup.pid()).empty();
    });
    EXPECT_TRUE(validated) << vtr::testing::read_file(log);
    EXPECT_EQ(vtr::testing::read_file(log).find("Private game build"), std::string::npos)
        << "more than a validation ran";
    std::this_thread::sleep_for(2s);
    close_and_finish(setup, window);
    EXPECT_EQ(setup.out().find(kGameOutput), std::string::npos) << "a validation launched the game";
  }
  {
    SCOPED_TRACE("the launch button, for an installation named relative to the current directory");
    Child setup({(release / "VantorSetup").string(), "--gui", "--output", "Game"}, kGtkEnvironment, release.string());
    const std::string window = find_window();
    ASSERT_FALSE(window.empty());
    press(kTabsToLaunch);
    EXPECT_TRUE(wait_for(setup, 30s, [&] { return setup.out().find(kGameOutput) != std::string::npos; }));
    // The game is nobody's child here, not even a zombie: the window never waits for it.
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(children_of(setup.pid()).empty());
    close_and_finish(setup, window);
    EXPECT_EQ(count(setup.out(), kGameOutput), 1u) << setup.out();
  }
  fs::remove_all(dir);
}

TEST(SetupWindow, ClosingMidRunStopsEveryProcessOfTheRun) {
  const fs::path dir = temp_dir("close");
  const fs::path release = copy_release(dir);
  const fs::path log = release / "build" / "logs" / "setup-latest.log";
  Child setup({(release / "VantorSetup").string(), "--gui", "--rom", kSampleDump}, kGtkEnvironment, dir.string());
  const std::string window = find_window();
  ASSERT_FALSE(window.empty());
  press(kTabsToInstall);

  // The worker leads its own process group; wait until it runs a tool of its own.
  pid_t group = -1;
  const bool busy = wait_for(setup, 300s, [&] {
    for (const ProcessInfo& worker : children_of(setup.pid())) {
      if (worker.group == worker.pid && live_members(worker.pid).size() >= 2) {
        group = worker.pid;
        return true;
      }
    }
    return false;
  });
  ASSERT_TRUE(busy) << vtr::testing::read_file(log);

  close_and_finish(setup, window);
  EXPECT_TRUE(wait_for(setup, 10s, [&] { return live_members(group).empty(); }));
  const std::string text = vtr::testing::read_file(log);
  EXPECT_TRUE(text.ends_with("\nSetup cancelled.\n")) << text;
  EXPECT_FALSE(fs::exists(release / "Game" / "Vantor"));
  EXPECT_EQ(setup.out().find(kGameOutput), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
