// When the setup window cannot open: GTK 3 missing, incomplete, or no display. VantorSetup runs
// as a user starts it, with stand-ins for libgtk-3.so.0 found through LD_LIBRARY_PATH; the
// terminal setup keeps working in the same environment.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "gtk_api.h"
#include "test_child.h"

namespace {
namespace fs = std::filesystem;
using vtr::testing::Environment;
using vtr::testing::Result;
using vtr::testing::run;

const std::string kSetup = VANTOR_SETUP;
const std::string kHint = "\nUse VantorSetup --cli to run the terminal setup.\n";

fs::path temp_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("vtr-gui-startup-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// An environment whose libgtk-3.so.0 is the one in `library_dir`. Should the real library be
// loaded after all, the smoke test keeps a window from waiting for a user.
Environment with_gtk_from(const fs::path& library_dir) {
  return {{"LD_LIBRARY_PATH", library_dir.string()}, {"VANTOR_GUI_SMOKE_TEST", "1"}};
}

// The terminal setup does not need GTK: a missing dump is its ordinary failure.
void expect_terminal_setup_works(const Environment& environment, const fs::path& dir) {
  const Result r = run({kSetup, "--cli", "--validate-only", "--rom", (dir / "missing").string()}, environment);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "Setup failed: Selected dump does not exist: " + (dir / "missing").string() + "\n");
}

TEST(GtkApi, ResolvesEveryEntryFromTheInstalledRuntime) {
  EXPECT_EQ(std::size(vtr::kGtkEntryNames), 48u);
  const vtr::GtkApi api;
  ASSERT_NE(api.handle, nullptr);
#define VTR_EXPECT_RESOLVED(name, result, parameters) EXPECT_NE(reinterpret_cast<void*>(api.name), nullptr) << #name;
  VTR_GTK_ENTRIES(VTR_EXPECT_RESOLVED)
#undef VTR_EXPECT_RESOLVED
}

TEST(GuiStartup, ALibraryThatDoesNotLoadIsAMissingRuntime) {
  const fs::path dir = temp_dir("broken");
  std::ofstream(dir / "libgtk-3.so.0") << "not a shared object\n";
  for (const char* option : {"", "--gui"}) {
    std::vector<std::string> argv{kSetup};
    if (*option) argv.push_back(option);
    const Result r = run(argv, with_gtk_from(dir));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "Graphical setup unavailable: GTK 3 runtime is missing (install libgtk-3-0 or gtk3)" + kHint);
    EXPECT_EQ(r.out, "");
  }
  expect_terminal_setup_works(with_gtk_from(dir), dir);
  fs::remove_all(dir);
}

TEST(GuiStartup, TheFirstMissingEntryIsNamedAndNothingAfterItIsLookedUp) {
  const fs::path dir = temp_dir("incomplete");
  // The loader's own trace shows every lookup dlsym makes.
  Environment environment = with_gtk_from(WITHOUT_TIMEOUT_DIR);
  environment.emplace_back("LD_DEBUG", "symbols");
  environment.emplace_back("LD_DEBUG_OUTPUT", (dir / "trace").string());
  const Result r = run({kSetup}, environment);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Graphical setup unavailable: GTK 3 API unavailable: g_timeout_add" + kHint);
  std::string trace;
  for (const fs::directory_entry& file : fs::directory_iterator(dir)) {
    std::ifstream in(file.path());
    trace.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(trace.find("symbol=g_signal_connect_data;"), std::string::npos);
  EXPECT_NE(trace.find("symbol=g_timeout_add;"), std::string::npos);
  EXPECT_EQ(trace.find("symbol=g_free;"), std::string::npos);

  // Several entries missing: the first in the table's order is the one named.
  const Result several = run({kSetup}, with_gtk_from(WITHOUT_SEVERAL_DIR));
  EXPECT_EQ(several.status, 2);
  EXPECT_EQ(several.err, "Graphical setup unavailable: GTK 3 API unavailable: gtk_text_buffer_get_insert" + kHint);

  expect_terminal_setup_works(with_gtk_from(WITHOUT_TIMEOUT_DIR), dir);
  fs::remove_all(dir);
}

TEST(GuiStartup, WithoutADisplayNoSessionIsFound) {
  for (const char* option : {"", "--gui"}) {
    std::vector<std::string> argv{kSetup};
    if (*option) argv.push_back(option);
    const Result r =
        run(argv, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"VANTOR_GUI_SMOKE_TEST", "1"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "Graphical setup unavailable: No graphical Linux session found (use --cli for headless mode)" + kHint);
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
