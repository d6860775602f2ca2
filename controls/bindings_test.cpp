/*
 * Exercises the binding-file functions through real files in throwaway directories. Each test
 * writes text with write_file, runs load, save, read_profile or load_selected, and compares whole
 * Config values with the defaulted operator==. Parsing is checked line by line against the
 * defaults, and saving against exact expected text. Save's failure paths are checked against what
 * is left on disk. Selection tests build an input_profiles folder beside controls.ini, and a
 * seeded random round trip checks that load undoes save for any configuration within the
 * documented ranges.
 */
#include "bindings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "test_files.h"

namespace vtr_controls {
namespace {

namespace fs = std::filesystem;

// A lowercase 32-hex-digit GUID, the shape that controller_guid and bare controller keys accept.
constexpr std::string_view kGuid = "030000005e0400008e02000010010000";
// DeviceKey's last check ties this constant to device_key's output, so the tests that use it as a
// well-formed controller key stay in step with the hashing.
constexpr std::string_view kKey = "030000005e0400008e02000010010000-af63dc4c8601ec8c";  // serial "a"

using vtr::testing::read_file;
using vtr::testing::write_file;

// A fresh directory, removed with everything in it.
struct TempDir : vtr::testing::TempDir {
  TempDir() : vtr::testing::TempDir("vtr-bindings-test") {}
};

// Sorted directory listing, so tests can assert that a save left no temporary file beside its
// target, whatever the iteration order.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Goes through a real file instead of calling parse, so every line case also covers load's file
// reading; the directory is removed when the function returns.
Config load_text(const std::string& text) {
  TempDir dir;
  write_file(dir.path() / "controls.ini", text);
  return load(dir.path() / "controls.ini");
}

// A failed save is recorded as a test failure, but the function still reads whatever is at the
// path and returns it.
std::string saved_text(const Config& config) {
  TempDir dir;
  EXPECT_TRUE(save(dir.path() / "controls.ini", config));
  return read_file(dir.path() / "controls.ini");
}

// Positions in ids, and so in Config::bindings: a, b, zl, l and l3.
constexpr std::size_t kA = 0, kB = 1, kZl = 8, kL = 10, kL3 = 15;

// An empty file and a missing file must both load to exactly the defaults.
TEST(Defaults, SelectKeyboardWithMouseCamera) {
  const Config config = defaults();
  EXPECT_FALSE(config.input_mode);
  EXPECT_TRUE(config.mouse_camera);
  // Compares bits rather than float values, so any rounding change in the default sensitivity
  // fails the test.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(config.sensitivity), 0x3BA3D70Au);
  EXPECT_EQ(config.controller_guid, "");
  EXPECT_EQ(config.controller_key, "");
  EXPECT_EQ(load_text(""), config);
  EXPECT_EQ(load(fs::path("/nonexistent/vtr/controls.ini")), config);
}

struct LineCase {
  std::string text;
  // A text of several lines that mixes valid and invalid lines describes its net effect through
  // expect.
  std::function<void(Config&)> expect;  // applied to the defaults; empty: the line is refused
};

TEST(Load, AcceptsAndRefusesLines) {
  const auto key = [](std::size_t action, std::int32_t value) {
    return [=](Config& c) { c.bindings[action].key = value; };
  };
  const auto sensitivity = [](float value) { return [=](Config& c) { c.sensitivity = value; }; };
  // The keyboard mode line comes first so that a valid GUID does not also switch input_mode and
  // mouse_camera; the next test covers that rule.
  const std::string guid_line = "input_mode=keyboard\ncontroller_guid=";
  // 72 characters is the longest controller_key accepted; the 73-character case is refused.
  const std::string long_key(72, 'a');
  // These cases fix the integer grammar: an optional minus, decimal digits only, leading zeros
  // allowed, no plus sign, and trailing text only after blanks or a '#'. Out-of-range or
  // overflowing values drop the line. A later valid line overrides an earlier one, and an invalid
  // line leaves the earlier value. Sensitivity differs: "0.02abc" still reads 0.02, while "12abc"
  // refuses an integer line.
  const std::vector<LineCase> cases = {
      {"zl.pad_sign=0", {}},
      {"zl.pad_sign=-1", [](Config& c) { c.bindings[kZl].pad_sign = -1; }},
      {"a.key=600", {}},
      {"a.key=12abc", {}},
      {"a.key=-", {}},
      {"a.key=", {}},
      {"a.key=+5", {}},
      {"a.key=5 5", {}},
      {"a.key=\v44", {}},  // only space, tab, CR and LF are blanks
      {"b.key=2147483648", {}},
      {"a.pad_button=-2147483649", {}},
      {"b.key=-0", key(kB, 0)},
      {"a.key= 44", key(kA, 44)},
      {" \ta.key\t=\t44 \r", key(kA, 44)},
      {"a.key=511", key(kA, 511)},
      {"a.key=0044", key(kA, 44)},
      {"a.key==44", {}},
      {"a.key=44 # Space", key(kA, 44)},
      {"a.key=4#4", key(kA, 4)},
      {"# a.key=44", {}},
      {"a.key 44", {}},
      {"a.key=4\na.key=5", key(kA, 5)},
      {"l3.key=5", key(kL3, 5)},
      {"l.key=5", key(kL, 5)},
      {"unknown=1\na.colour=3\na=3\na.=3\nA.key=3\nleft_x=1\nkeyboard.key=3", {}},
      {"a.mouse=8", [](Config& c) { c.bindings[kA].mouse = 8; }},
      {"a.mouse=9", {}},
      {"a.joy_hat=63\na.joy_hat_value=15\na.joy_hat=64\na.joy_hat_value=16",
       [](Config& c) {
         // The later lines with 64 and 16 are out of range and refused, so the first values stand.
         c.bindings[kA].joy_hat = 63;
         c.bindings[kA].joy_hat_value = 15;
       }},
      {"a.key=5\na.joy_button=256\na.joy_axis=255\na.joy_sign=2\na.pad_axis=6",
       [](Config& c) {
         // joy_button 256, joy_sign 2 and pad_axis 6 are each refused on their own, while the
         // valid lines around them still apply.
         c.bindings[kA].key = 5;
         c.bindings[kA].joy_axis = 255;
       }},
      {"sensitivity=0.5", {}},
      {"sensitivity=nan", {}},
      {"sensitivity=inf", {}},
      {"sensitivity=0.00009", {}},
      {"sensitivity=1e-60", {}},
      {"sensitivity=", {}},
      {"sensitivity=.", {}},
      {"sensitivity=1e-3", sensitivity(0.001f)},
      {"sensitivity=0.0001", sensitivity(0.0001f)},
      {"sensitivity=0.1", sensitivity(0.1f)},
      {"sensitivity=0.02abc", sensitivity(0.02f)},
      {"mouse_camera=0", [](Config& c) { c.mouse_camera = false; }},
      {"mouse_camera=false\nmouse_camera=00\nmouse_camera=2", {}},
      {"mouse_camera=0\nmouse_camera=1", [](Config& c) { c.mouse_camera = true; }},
      {"input_mode=controller", [](Config& c) { c.input_mode = true; }},
      {"input_mode=controller\ninput_mode=gamepad", [](Config& c) { c.input_mode = true; }},
      {"input_mode=Controller", {}},
      {"controller_key=030000005E04-Ab", [](Config& c) { c.controller_key = "030000005E04-Ab"; }},
      {"controller_key=ab\ncontroller_key=", {}},
      {"controller_key=" + long_key, [&](Config& c) { c.controller_key = long_key; }},
      {"controller_key=" + long_key + "a", {}},
      {"controller_key=keyboard", {}},
      {"controller_key=ab_cd", {}},
      {guid_line + "0300000A5E0400008E02000010010000",
       [](Config& c) { c.controller_guid = "0300000A5E0400008E02000010010000"; }},
      {guid_line + std::string(kGuid.substr(1)), {}},
      {guid_line + std::string(kGuid) + "0", {}},
      {guid_line + std::string(kKey), {}},
      {guid_line + "g30000005e0400008e02000010010000", {}},
      {"left_y.invert=0", [](Config& c) { c.sticks[1].invert = false; }},
      {"left_x.invert=1\nleft_x.invert=2\nleft_x.invert=true", [](Config& c) { c.sticks[0].invert = true; }},
      {"right_x.axis=5\nright_x.axis=6", [](Config& c) { c.sticks[2].axis = 5; }},
      {"right_y.axis=-1", [](Config& c) { c.sticks[3].axis = -1; }},
      {"left_x.joy_axis=255\nleft_x.joy_axis=256\nleft_x.joy_axis=-2", [](Config& c) { c.sticks[0].joy_axis = 255; }},
      {"left_x.axis=x\nleft_x.sign=1\nleft_z.axis=3", {}},
  };
  for (const LineCase& test : cases) {
    SCOPED_TRACE(test.text);
    Config expected = defaults();
    if (test.expect) test.expect(expected);
    EXPECT_EQ(load_text(test.text), expected);
    // A leading comment line, CRLF endings and a final newline must not change the result.
    EXPECT_EQ(load_text("# Vantor Port input bindings v2\r\n" + test.text + "\n"), expected);
  }
}

// With a valid controller_guid and no valid input_mode line anywhere, load selects controller mode
// and turns mouse_camera off. An explicit mode line wins, before or after the GUID, and
// mouse_camera then keeps its default.
TEST(Load, GuidWithoutModeLineSelectsTheController) {
  const std::string guid = "controller_guid=" + std::string(kGuid) + "\n";
  struct Case {
    std::string text;
    bool input_mode;
    bool mouse_camera;
  };
  const std::vector<Case> cases = {
      {guid, true, false},
      {"input_mode=pad\n" + guid, true, false},  // an invalid mode line is no mode line
      {guid + "input_mode=keyboard\n", false, true},
      {"input_mode=controller\n" + guid, true, true},
      {"controller_key=" + std::string(kGuid) + "\n", false, true},  // only the GUID counts
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    const Config config = load_text(test.text);
    EXPECT_EQ(config.input_mode, test.input_mode);
    EXPECT_EQ(config.mouse_camera, test.mouse_camera);
  }
}

// Save writes a header and the five selection lines, then ten lines per action in ids order, then
// three per stick in axis_ids order. The rows hold only the default values that differ between
// actions.
TEST(Save, WritesTheDefaultsInFileOrder) {
  // id, key, mouse, pad_button, pad_axis; every other field keeps its "none" value.
  struct Row {
    const char* id;
    int key, mouse, pad_button, pad_axis;
  };
  const Row rows[] = {
      {"a", 0, 0, 1, -1},           {"b", 44, 0, 0, -1},         {"x", 20, 0, 3, -1},
      {"y", 8, 0, 2, -1},           {"up", 0, 0, 11, -1},        {"down", 0, 0, 12, -1},
      {"left", 0, 0, 13, -1},       {"right", 0, 0, 14, -1},     {"zl", 0, 3, -1, 4},
      {"zr", 0, 1, -1, 5},          {"l", 0, 0, 9, -1},          {"r", 21, 0, 10, -1},
      {"plus", 9, 0, 6, -1},        {"minus", 10, 0, 4, -1},     {"home", 41, 0, 5, -1},
      {"l3", 0, 0, 7, -1},          {"r3", 0, 0, 8, -1},         {"move_up", 26, 0, -1, -1},
      {"move_down", 22, 0, -1, -1}, {"move_left", 4, 0, -1, -1}, {"move_right", 7, 0, -1, -1},
      {"aim_up", 0, 0, -1, -1},     {"aim_down", 0, 0, -1, -1},  {"aim_left", 0, 0, -1, -1},
      {"aim_right", 0, 0, -1, -1},
  };
  // Booleans are written as 0 or 1, and an empty selection still writes its key with nothing after
  // '='.
  std::string expected =
      "# Vantor Port input bindings v2\n"
      "input_mode=keyboard\n"
      "controller_key=\n"
      "mouse_camera=1\n"
      "sensitivity=0.005\n"
      "controller_guid=\n";
  for (const Row& row : rows) {
    const std::string id = row.id;
    expected += id + ".key=" + std::to_string(row.key) + "\n" + id + ".mouse=" + std::to_string(row.mouse) + "\n" + id +
                ".pad_button=" + std::to_string(row.pad_button) + "\n" + id +
                ".pad_axis=" + std::to_string(row.pad_axis) + "\n" + id + ".pad_sign=1\n" + id + ".joy_button=-1\n" +
                id + ".joy_axis=-1\n" + id + ".joy_sign=1\n" + id + ".joy_hat=-1\n" + id + ".joy_hat_value=0\n";
  }
  expected +=
      "left_x.axis=0\nleft_x.joy_axis=-1\nleft_x.invert=0\n"
      "left_y.axis=1\nleft_y.joy_axis=-1\nleft_y.invert=1\n"
      "right_x.axis=2\nright_x.joy_axis=-1\nright_x.invert=0\n"
      "right_y.axis=3\nright_y.joy_axis=-1\nright_y.invert=1\n";
  EXPECT_EQ(saved_text(defaults()), expected);
}

TEST(Save, WritesTheSelectionFields) {
  Config config = defaults();
  config.input_mode = true;
  config.controller_key = std::string(kKey);
  config.mouse_camera = false;
  config.controller_guid = std::string(kGuid);
  const std::string text = saved_text(config);
  // Only the text before the first binding line is compared; the selection fields keep their fixed
  // order whatever their values.
  EXPECT_EQ(text.substr(0, text.find("a.key=")),
            "# Vantor Port input bindings v2\ninput_mode=controller\ncontroller_key=" + std::string(kKey) +
                "\nmouse_camera=0\nsensitivity=0.005\ncontroller_guid=" + std::string(kGuid) + "\n");
}

// Each value must appear exactly in the saved text and read back to the same bits. Example:
// 0.005f*1.25f lands one float below 0.00625f, so "0.00625" would read back wrong and ten digits
// are written instead.
TEST(Save, SensitivityTakesMoreDigitsOnlyWhenSixWouldChangeIt) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0001f, "0.0001"},
      {0.001f, "0.001"},
      {0.1f, "0.1"},
      {0.005f * 0.8f, "0.004"},
      {0.00625f, "0.00625"},
      {0.005f * 1.25f, "0.0062499996"},  // one step up in the editor, just below 0.00625f
      {std::nextafter(0.005f, 1.0f), "0.0050000004"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.text);
    Config config = defaults();
    config.sensitivity = test.value;
    const std::string text = saved_text(config);
    EXPECT_NE(text.find(std::string("\nsensitivity=") + test.text + "\n"), std::string::npos);
    // Bit equality rather than a tolerance, because a value one float off after reloading would
    // still pass a tolerance check.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(load_text(text).sensitivity), std::bit_cast<std::uint32_t>(test.value));
  }
}

// Save creates the missing folders a and b and overwrites an existing file; the listing shows that
// only controls.ini is left in that folder.
TEST(Save, ReplacesTheFileAndCreatesItsFolders) {
  TempDir dir;
  const fs::path path = dir.path() / "a" / "b" / "controls.ini";
  Config config = defaults();
  config.bindings[kA].key = 4;
  ASSERT_TRUE(save(path, config));
  config.bindings[kA].key = 5;
  ASSERT_TRUE(save(path, config));
  EXPECT_EQ(load(path), config);
  EXPECT_EQ(entries(path.parent_path()), std::vector<std::string>{"controls.ini"});
}

TEST(Save, FailureLeavesNothingBehind) {
  TempDir dir;
  // A parent that is a regular file: the folders cannot be made, whoever runs the test.
  write_file(dir.path() / "file", "keep");
  // The parent path is a regular file, so the folders cannot be created; save returns false and
  // that file keeps its contents.
  EXPECT_FALSE(save(dir.path() / "file" / "controls.ini", defaults()));
  EXPECT_EQ(read_file(dir.path() / "file"), "keep");

  // A target that is a folder: the write succeeds, the rename cannot.
  write_file(dir.path() / "controls.ini" / "inside", "keep");
  // controls.ini is a non-empty folder, so the rename onto it fails; the listing shows that the
  // temporary file was removed afterwards.
  EXPECT_FALSE(save(dir.path() / "controls.ini", defaults()));
  EXPECT_EQ(read_file(dir.path() / "controls.ini" / "inside"), "keep");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"controls.ini", "file"}));
}

TEST(Save, ReadOnlyFolderKeepsTheExistingFile) {
  // Root ignores folder permission bits, so the save could not fail here and the test is skipped.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  const fs::path folder = dir.path() / "game";
  write_file(folder / "controls.ini", "a.key=9\n");
  // Read and execute only: the existing file stays readable, but nothing new can be created in the
  // folder.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(save(folder / "controls.ini", defaults()));
  EXPECT_EQ(read_file(folder / "controls.ini"), "a.key=9\n");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"controls.ini"});
}

// An empty serial falls back to the path, and a serial takes precedence over the path. With
// neither, the key is the bare GUID. The last case shows that an uppercase GUID gives a lowercase
// key.
TEST(DeviceKey, ExtendsTheGuidBySerialOrPath) {
  const std::string guid(kGuid);
  const struct {
    std::string guid, serial, path, key;
  } cases[] = {
      {guid, "", "", guid},
      // FNV-1a test vectors: "a" and "foobar".
      {guid, "a", "", guid + "-af63dc4c8601ec8c"},
      {guid, "", "a", guid + "-af63dc4c8601ec8c"},
      {guid, "foobar", "a", guid + "-85944171f73967e8"},
      {"030000005E0400008E02000010010000", "", "foobar", guid + "-85944171f73967e8"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.serial + "|" + test.path);
    EXPECT_EQ(device_key(test.guid, test.serial, test.path), test.key);
  }
  EXPECT_EQ(device_key(kGuid, "a", ""), kKey);
}

// Accepted keys are exactly "keyboard", or 32 hex digits optionally followed by "-" and 16 hex
// digits, in either case. Example: kKey has 49 characters, so substr(0, 48) leaves a 15-digit hash
// and is refused. Path-like keys give an empty path.
TEST(ProfilePath, AcceptsOnlyKeyboardAndControllerKeys) {
  const fs::path dir = "/games/vantor";
  const std::string upper = "030000005E0400008E02000010010000";
  const std::string key(kKey);
  const struct {
    std::string key;
    bool accepted;
  } cases[] = {
      {"keyboard", true},
      {std::string(kGuid), true},
      {upper, true},
      {key, true},
      {upper + "-AF63DC4C8601EC8C", true},
      {key.substr(0, 48), false},
      {std::string(kGuid) + "0", false},
      {key.substr(0, 32) + "_" + key.substr(33), false},
      {key.substr(0, 48) + "g", false},
      {"g" + key.substr(1), false},
      {"../../etc/passwd", false},
      {"Keyboard", false},
      {"", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.key);
    // Accepted keys keep their case and map unchanged to dir/input_profiles/<key>.ini.
    EXPECT_EQ(profile_path(dir, test.key), test.accepted ? dir / "input_profiles" / (test.key + ".ini") : fs::path());
  }
}

// read_profile keeps a profile's bindings and mouse_camera, but the key decides the selection
// fields whatever the file says. "keyboard" gives keyboard mode with an empty key and GUID. A
// controller key gives controller mode, the key, and its first 32 characters as the GUID.
TEST(ReadProfile, ForcesTheSelectionToTheDevice) {
  TempDir dir;
  const std::string key(kKey);
  write_file(
      dir.path() / "input_profiles" / "keyboard.ini",
      "input_mode=controller\ncontroller_key=" + key + "\ncontroller_guid=" + std::string(32, 'f') + "\na.key=4\n");
  write_file(dir.path() / "input_profiles" / (key + ".ini"),
             "input_mode=keyboard\ncontroller_guid=" + std::string(32, 'f') + "\nmouse_camera=0\na.key=5\n");

  Config keyboard = defaults();
  keyboard.bindings[kA].key = 4;
  EXPECT_EQ(read_profile(dir.path(), "keyboard"), keyboard);

  Config controller = defaults();
  controller.bindings[kA].key = 5;
  controller.mouse_camera = false;
  controller.input_mode = true;
  controller.controller_key = key;
  controller.controller_guid = std::string(kGuid);
  EXPECT_EQ(read_profile(dir.path(), key), controller);

  // No profile yet: the defaults, selecting that device.
  Config fresh = defaults();
  fresh.input_mode = true;
  // A bare 32-digit key has no hash part, so the GUID is the whole key; with no file there, the
  // rest stays at the defaults.
  fresh.controller_key = std::string(32, 'b');
  fresh.controller_guid = std::string(32, 'b');
  EXPECT_EQ(read_profile(dir.path(), fresh.controller_key), fresh);

  Config odd = defaults();
  odd.input_mode = true;
  // "abc" is not a well-formed key, so no file is read and no GUID is derived, yet the mode and
  // key are still set.
  odd.controller_key = "abc";
  EXPECT_EQ(read_profile(dir.path(), "abc"), odd);
}

// load_selected returns read_profile for the key only when controls.ini selects controller mode
// with a well-formed key whose profile is a file. Otherwise it returns controls.ini's own
// contents, and with neither file present, the defaults.
TEST(LoadSelected, UsesTheSelectedControllersProfileWhenItExists) {
  const std::string key(kKey);
  const std::string selection = "input_mode=controller\ncontroller_key=" + key + "\na.key=7\n";

  {
    TempDir dir;
    EXPECT_EQ(load_selected(dir.path()), defaults());
  }
  {
    TempDir dir;
    write_file(dir.path() / "controls.ini", selection);
    write_file(dir.path() / "input_profiles" / (key + ".ini"), "b.key=9\n");
    EXPECT_EQ(load_selected(dir.path()), read_profile(dir.path(), key));
    EXPECT_EQ(load_selected(dir.path()).bindings[kB].key, 9);
    // The profile has no GUID line; read_profile derives the GUID from the selected key.
    EXPECT_EQ(load_selected(dir.path()).controller_guid, kGuid);
  }
  {
    // Without a profile, or with something else in its place, the selection file stands.
    TempDir dir;
    write_file(dir.path() / "controls.ini", selection);
    // A folder named like the profile does not count as one.
    fs::create_directories(dir.path() / "input_profiles" / (key + ".ini"));
    EXPECT_EQ(load_selected(dir.path()), load(dir.path() / "controls.ini"));
    EXPECT_TRUE(load_selected(dir.path()).input_mode);
    EXPECT_EQ(load_selected(dir.path()).bindings[kA].key, 7);
  }
  {
    TempDir dir;
    // Keyboard mode ignores the controller profile, even though controller_key names an existing
    // one.
    write_file(dir.path() / "controls.ini", "input_mode=keyboard\ncontroller_key=" + key + "\na.key=7\n");
    write_file(dir.path() / "input_profiles" / (key + ".ini"), "b.key=9\n");
    EXPECT_EQ(load_selected(dir.path()), load(dir.path() / "controls.ini"));
  }
  {
    TempDir dir;
    // "ab-cd" is not a well-formed key, so its profile file is never read.
    write_file(dir.path() / "controls.ini", "input_mode=controller\ncontroller_key=ab-cd\n");
    write_file(dir.path() / "input_profiles" / "ab-cd.ini", "b.key=9\n");
    EXPECT_EQ(load_selected(dir.path()), load(dir.path() / "controls.ini"));
  }
}

// Draws each field uniformly from the range the header documents, so that every drawn config is
// one that load must reproduce exactly from its saved text.
Config random_config(std::mt19937& random) {
  const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const auto text = [&](std::string_view alphabet, std::size_t length) {
    std::string s;
    for (std::size_t i = 0; i < length; ++i) s += alphabet[pick(0, static_cast<int>(alphabet.size()) - 1)];
    return s;
  };
  const auto sign = [&] { return pick(0, 1) ? 1 : -1; };
  constexpr std::string_view kHex = "0123456789abcdefABCDEF";

  Config config;
  for (Binding& b : config.bindings) {
    // The brace order follows Binding's field order: key, mouse, pad_button, pad_axis, pad_sign,
    // joy_button, joy_axis, joy_sign, joy_hat, joy_hat_value.
    b = {pick(0, 511),  pick(0, 8),    pick(-1, 20), pick(-1, 5),  sign(),
         pick(-1, 255), pick(-1, 255), sign(),       pick(-1, 63), pick(0, 15)};
  }
  for (StickAxis& s : config.sticks) s = {pick(-1, 5), pick(0, 1) == 1, pick(-1, 255)};
  config.mouse_camera = pick(0, 1) == 1;
  if (pick(0, 1)) {
    // An arbitrary float in range, which often needs more than six digits to round-trip.
    config.sensitivity = std::uniform_real_distribution<float>(0.0001f, 0.1f)(random);
  } else {
    // As the editor reaches it: steps of 0.8 and 1.25 from the default, within the limits.
    for (int steps = pick(0, 20); steps > 0; --steps) {
      const float next = config.sensitivity * (pick(0, 1) ? 0.8f : 1.25f);
      // Steps that would leave 0.0001..0.1 are skipped, because loading refuses values outside
      // those limits.
      if (next >= 0.0001f && next <= 0.1f) config.sensitivity = next;
    }
  }
  // Hex digits of both cases, since the parse cases show uppercase GUIDs are accepted and kept as
  // written.
  config.controller_guid = pick(0, 1) ? text(kHex, 32) : "";
  // 0 to 72 characters of hex digits and "-", covering the empty key and the length limit. Load
  // accepts such text without it being a well-formed device key.
  config.controller_key = text("0123456789abcdefABCDEF-", pick(0, 72));
  // Save always writes an input_mode line, so the GUID-without-mode rule never alters a reloaded
  // config.
  config.input_mode = pick(0, 1) == 1;
  return config;
}

TEST(RoundTrip, SaveThenLoadGivesTheSameConfig) {
  TempDir dir;
  // A fixed seed makes any failure reproducible, and the trace prints the saved file that failed.
  std::mt19937 random(20240611);
  for (int i = 0; i < 400; ++i) {
    const Config config = random_config(random);
    // One path is reused, so each save also replaces the previous file.
    const fs::path path = dir.path() / "profile.ini";
    ASSERT_TRUE(save(path, config));
    SCOPED_TRACE(read_file(path));
    ASSERT_EQ(load(path), config) << "configuration " << i;
  }
}

}  // namespace
}  // namespace vtr_controls
