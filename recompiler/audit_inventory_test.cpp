// The inventory over a hand-made module whose addresses the assembled fixtures cannot reach:
// code at address 0, a section at the top of the address space, a section without bytes.
#include "audit_inventory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ppc/instruction.h"

namespace {

using nlohmann::json;
namespace rpx = tessel::rpx;

// Lays each word out most significant byte first; for example, 0x4E800020 becomes 4E 80 00 20.
std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> list) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t w : list) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(w >> shift));
  }
  return bytes;
}

constexpr std::uint32_t kCode = rpx::SHF_ALLOC | rpx::SHF_EXECINSTR;
constexpr std::uint32_t kData = rpx::SHF_ALLOC | rpx::SHF_WRITE;
constexpr std::uint32_t kLisR12 = 0x3D808201;    // lis r12,0x8201
// After the lis, r12 holds 0x82010000; adding -0x10 gives 0x8200FFF0, which is the constant_target
// 2181103600 reported for the bctrl at 0x200C.
constexpr std::uint32_t kAddiR12 = 0x398CFFF0;   // addi r12,r12,-0x10
constexpr std::uint32_t kMtctrR12 = 0x7D8903A6;  // mtctr r12

rpx::RpxModule make_module() {
  rpx::RpxModule m;
  m.name = "handmade";
  m.entry_point = 0x2000;
  // The lis of the wrapped-around triple sits at 0xFFFFFFFC, twelve bytes before address 8.
  m.sections.push_back({".top", 0xFFFFFFF0, 16, 4, words({0x9000, 0x9000, 0x9000, kLisR12}), kData, 1, 1});
  // .low at address 0 holds the rest of a triple whose lis is the last word of .top, so the triple
  // only joins up by wrapping past the top of the address space.
  m.sections.push_back({".low", 0, 12, 4, words({kAddiR12, kMtctrR12, 0x4E800420 /* bctr */}), kCode, 1, 2});
  // Eight words fill 0x20 bytes, running from 0x2000 to 0x201C.
  m.sections.push_back({".text", 0x2000, 0x20, 4,
                        words({kLisR12, kAddiR12, kMtctrR12, 0x4E800421 /* bctrl */, 0x44000002 /* sc */,
                               0x60000000 /* nop */, 0x4E800020 /* blr */, 0x1000002C /* paired, unknown */}),
                        kCode, 1, 3});
  // The section declares 0x10 bytes but holds none, so a read at 0x3000 yields no word.
  m.sections.push_back({".nobits", 0x3000, 0x10, 4, {}, kCode, 8, 4});
  // 0x2000 and 0x2004 are aligned code addresses and become references; 0x2006 is misaligned and
  // 0x9000 lies in no section, so both are skipped.
  m.sections.push_back({".data", 0x8000, 16, 4, words({0x2000, 0x2004, 0x2006, 0x9000}), kData, 1, 5});
  m.symbols = {{}, {0x2000, 0, "code", 0, 0, 3}};
  // Only the first is listed, with target 0x2004. REL24 is not an address type, ADDR16_LO's target
  // 0x2002 is misaligned, and symbol 7 is past the end of symbols.
  m.relocs = {{0x8000, 1, rpx::R_PPC_ADDR32, 4},
              {0x8004, 1, rpx::R_PPC_REL24, 4},
              {0x8008, 1, rpx::R_PPC_ADDR16_LO, 2},
              {0x800C, 7, rpx::R_PPC_ADDR16_HA, 0}};
  m.imports = {{0x2100, 0, "OSReport", "coreinit", false}, {0x2104, 0, "errno", "coreinit", true}};
  return m;
}

class Inventory : public ::testing::Test {
 protected:
  // cfg_ reads module_, and it is declared after module_, so module_ is already built when cfg_ is
  // constructed.
  Inventory() : module_(make_module()), cfg_(module_, {}) {}

  AuditInventory built(std::initializer_list<std::uint32_t> entries) {
    AuditInventory inventory;
    for (std::uint32_t entry : entries) {
      // A build that fails is reported with the builder's last error and left out of the
      // inventory.
      auto function = cfg_.build(entry, "");
      EXPECT_TRUE(function) << cfg_.last_error();
      if (function) inventory.add_function(*function, cfg_.code());
    }
    return inventory;
  }
  // The process id keeps concurrent test runs from sharing a directory.
  std::filesystem::path temp(const std::string& name) const {
    return std::filesystem::temp_directory_path() / ("tessel-audit-" + std::to_string(getpid()) + "-" + name);
  }

  rpx::RpxModule module_;
  tessel::analysis::CFGBuilder cfg_;
};

TEST_F(Inventory, SweepOfBuiltFunctions) {
  const json doc = built({0x2000, 0x201C}).document(module_, cfg_);

  // The blr at 0x2018 closes the first function at 8220, and the unknown word at 0x201C forms a
  // one-word function of its own.
  EXPECT_EQ(doc["functions"], json::parse(R"([{"entry": 8192, "ranges": [[8192, 8220]]},
                                              {"entry": 8220, "ranges": [[8220, 8224]]}])"));
  // The bctr at 8 has no constant although the words before it (wrapped around) form one.
  EXPECT_EQ(doc["indirect"], json::parse(R"([
      {"pc": 8, "link": false, "reachable": false, "reason": "insufficient_prefix", "local_targets": []},
      {"pc": 8204, "link": true, "reachable": true, "reason": "dynamic_call_requires_runtime_target",
       "local_targets": [], "constant_target": 2181103600}])"));
  // Only reachable words are reviewed, so nothing from .low appears.
  EXPECT_EQ(doc["semantics"], json::parse(R"([
      {"pc": 8208, "mnemonic": 243, "reason": "nop_lowering_review"}])"));
  // The paired-single word no instruction has: it stops the program, and is listed as such.
  EXPECT_EQ(doc["undecodable"], json::parse(R"([{"pc": 8220, "word": 268435500}])"));
  // Data words first (aligned code addresses only), then relocations of address types only.
  EXPECT_EQ(doc["references"], json::parse(R"([
      {"source": 32768, "target": 8192, "kind": "data_word", "discovered": true},
      {"source": 32772, "target": 8196, "kind": "data_word", "discovered": false},
      {"source": 32768, "target": 8196, "kind": "relocation", "type": 1, "discovered": false}])"));
  EXPECT_EQ(doc["imports"], json::parse(R"([
      {"name": "OSReport", "module": "coreinit", "stub": 8448, "data": false},
      {"name": "errno", "module": "coreinit", "stub": 8452, "data": true}])"));

  // Eleven code words: the three at 0 (unreachable) and the eight of .text (all reachable).
  std::map<unsigned, std::pair<unsigned, unsigned>> histogram;
  // Maps each mnemonic to its pair of counts: words in the linear sweep, and those of them in
  // built blocks.
  for (const json& h : doc["histogram"]) histogram[h["mnemonic"]] = {h["linear"], h["cfg_reachable"]};
  const std::map<unsigned, std::pair<unsigned, unsigned>> expected = {
      {0, {1, 1}},   {13, {2, 1}},  {138, {1, 0}},
      {139, {1, 1}}, {150, {2, 1}}, {243, {1, 1}},
      {258, {1, 1}}, {260, {1, 1}}, {static_cast<unsigned>(tessel::ppc::Mnemonic::blr), {1, 1}}};
  EXPECT_EQ(histogram, expected);
  EXPECT_EQ(doc["schema"], 1);
  EXPECT_EQ(doc["entry"], 0x2000);
  EXPECT_EQ(doc["module"], "handmade");
}

TEST_F(Inventory, NothingBuiltMeansNothingReachableOrDiscovered) {
  AuditInventory inventory;
  const json doc = inventory.document(module_, cfg_);
  EXPECT_EQ(doc["functions"], json::array());
  EXPECT_EQ(doc["semantics"], json::array());
  EXPECT_EQ(doc["undecodable"], json::array());  // not reachable
  // Both indirect branches are still listed, the bctr at 8 and the bctrl at 0x200C, because the
  // sweep is linear rather than reachability-driven.
  ASSERT_EQ(doc["indirect"].size(), 2u);
  for (const json& branch : doc["indirect"]) EXPECT_EQ(branch["reachable"], false);
  // References come from data words and relocations, not from built functions, so all three
  // remain.
  ASSERT_EQ(doc["references"].size(), 3u);
  for (const json& reference : doc["references"]) EXPECT_EQ(reference["discovered"], false);
  ASSERT_FALSE(doc["histogram"].empty());
  // The linear counts still fill the histogram, but no word is in a built block.
  for (const json& h : doc["histogram"]) EXPECT_EQ(h["cfg_reachable"], 0);
}

TEST_F(Inventory, FrameAndThunkRecords) {
  AuditInventory inventory;
  // The mnemonic is read at pc: sc in .text; 0 in a section without bytes and outside every section.
  inventory.frames = {{0x2000, 0x2004, 0x2010, "frame_safe", true},
                      {0x3000, 0x3004, 0x3008, "unreadable", false},
                      {0x5000, 0x5004, 0x5000, "unreadable", false}};
  // Entry, pointer_pc, pc: 0x2010 appears as pointer_pc and 0x2018 as pc.
  inventory.thunks = {{0x2000, 0x2010, 0x2018, "accepted", true}};
  const json doc = inventory.document(module_, cfg_);
  EXPECT_EQ(doc["frames"], json::parse(R"([
      {"accepted": true, "entry": 8192, "mnemonic": 243, "pc": 8208, "reason": "frame_safe", "stack": 8196},
      {"accepted": false, "entry": 12288, "mnemonic": 0, "pc": 12296, "reason": "unreadable", "stack": 12292},
      {"accepted": false, "entry": 20480, "mnemonic": 0, "pc": 20480, "reason": "unreadable", "stack": 20484}])"));
  EXPECT_EQ(doc["backward_leaf_thunks"], json::parse(R"([
      {"accepted": true, "entry": 8192, "pc": 8216, "pointer_pc": 8208, "reason": "accepted"}])"));
}

TEST_F(Inventory, FileIsTheSortedPrettyPrintWithAFinalNewline) {
  module_.name = "K\xc3\xa4se";  // written as is, not escaped
  AuditInventory inventory = built({0x2000});
  inventory.frames = {{0x2000, 0x2004, 0x2010, "frame_safe", true}};
  const std::filesystem::path dir = temp("format") / "nested";
  ASSERT_TRUE(inventory.write(module_, cfg_, dir));
  std::ifstream in(dir / "inventory.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string file = text.str();
  // The file must equal its own re-dump at indent 2 plus a newline, which shows keys are sorted
  // and the layout is the plain pretty print.
  EXPECT_EQ(file, json::parse(file).dump(2) + "\n");
  EXPECT_NE(file.find("\"module\": \"K\xc3\xa4se\""), std::string::npos);
  // rfind with position 0 checks for a prefix; backward_leaf_thunks sorts before every other key.
  EXPECT_EQ(file.rfind("{\n  \"backward_leaf_thunks\": [],\n  \"entry\": 8192,\n", 0), 0u) << file.substr(0, 80);
  EXPECT_NE(file.find("{\n      \"accepted\": true,\n      \"entry\": 8192,\n      \"mnemonic\": 243,\n"
                      "      \"pc\": 8208,\n      \"reason\": \"frame_safe\",\n      \"stack\": 8196\n    }"),
            std::string::npos);

  // A second write replaces the file with the same bytes.
  ASSERT_TRUE(inventory.write(module_, cfg_, dir));
  // Rereads the file after the second write, which must give the same bytes.
  std::ifstream again(dir / "inventory.json", std::ios::binary);
  std::stringstream second;
  second << again.rdbuf();
  EXPECT_EQ(second.str(), file);
  std::filesystem::remove_all(temp("format"));
}

TEST_F(Inventory, FailuresSayWhy) {
  const std::filesystem::path blocker = temp("blocker");
  // A regular file where a directory is needed makes create_directories fail for any path beneath
  // it.
  std::ofstream(blocker) << "a file where the directory should go";
  struct Case {
    const char* what;
    // A captureless lambda converts to this plain function pointer.
    void (*change)(rpx::RpxModule&);
    std::filesystem::path dir;
    std::string message;
  } cases[] = {
      {"module name", [](rpx::RpxModule& m) { m.name = "bad\xff"; }, temp("unused"),
       "the module name \"bad\\ufffd\" is not valid UTF-8"},
      {"library name", [](rpx::RpxModule& m) { m.imports[1].module = "core\xc3"; }, temp("unused"),
       "the library name \"core\\ufffd\" is not valid UTF-8"},
      {"import name", [](rpx::RpxModule& m) { m.imports[0].name = "\xe2\x82"; }, temp("unused"),
       "the import name \"\\ufffd\" of library \"coreinit\" is not valid UTF-8"},
      {"directory", [](rpx::RpxModule&) {}, blocker / "sub",
       "cannot create output directory \"" + (blocker / "sub").string() + "\": Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh module, so one change never leaks into the next.
    rpx::RpxModule module = make_module();
    c.change(module);
    std::string error;
    EXPECT_FALSE(AuditInventory{}.write(module, cfg_, c.dir, &error));
    EXPECT_EQ(error, c.message);
    // Name failures are caught before any directory is created, so temp("unused") must never
    // appear.
    EXPECT_FALSE(std::filesystem::exists(temp("unused")));
  }
  // The file itself cannot be opened: false, and nothing of ours to say.
  std::filesystem::create_directories(temp("taken") / "inventory.json");
  std::string error;
  // A directory named inventory.json makes the stream fail to open, so write returns false and
  // leaves error empty.
  EXPECT_FALSE(AuditInventory{}.write(module_, cfg_, temp("taken"), &error));
  EXPECT_EQ(error, "");
  std::filesystem::remove_all(temp("taken"));
  std::filesystem::remove(blocker);
}

}  // namespace
