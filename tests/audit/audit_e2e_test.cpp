// `tessel audit` end to end: the inventory of assembled modules, checked against their labels
// and against the decoder, and the command's failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "diagnostics/diag_engine.h"
#include "ppc/decoder.h"
#include "rpx/rpx_loader.h"
#include "run_command.h"

namespace {

using nlohmann::json;
using tessel::ppc::Mnemonic;
using tessel::testing::CommandResult;
using tessel::testing::read_text;
using tessel::testing::run_command;

const std::string kAuditDir = AUDIT_DIR;
const std::string kCases = kAuditDir + "/audit_cases.rpx";
const std::string kAllFail = kAuditDir + "/all_fail.rpx";
const std::string kImports = std::string(FIXTURES_DIR) + "/imports.rpx";

unsigned number(Mnemonic m) { return static_cast<unsigned>(m); }

tessel::rpx::RpxModule load(const std::string& path) {
  tessel::diagnostics::DiagEngine diag;
  std::optional<tessel::rpx::RpxModule> module = tessel::rpx::RpxLoader(diag).load(path);
  if (!module) throw std::runtime_error("cannot load " + path);
  return std::move(*module);
}

class Audit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tessel-audit-e2e-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  CommandResult tessel(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), TESSEL_BIN);
    return run_command(args, cwd);
  }
  // Runs the audit into a fresh directory and returns the file's text.
  std::string audit_text(const std::string& rpx) {
    const std::string out = (dir_ / std::filesystem::path(rpx).stem()).string();
    CommandResult result = tessel({"audit", rpx, "-o", out});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    return read_text(out + "/inventory.json");
  }
  json audit(const std::string& rpx) { return json::parse(audit_text(rpx)); }

  std::filesystem::path dir_;
};

// Global labels of a fixture by name.
std::map<std::string, std::uint32_t> labels(const tessel::rpx::RpxModule& module) {
  std::map<std::string, std::uint32_t> result;
  for (const tessel::rpx::RpxSymbol& s : module.symbols) result[s.name] = s.value;
  return result;
}

std::optional<json> find_by(const json& array, const std::string& key, std::uint32_t value) {
  for (const json& item : array) {
    if (item[key] == value) return item;
  }
  return std::nullopt;
}

TEST_F(Audit, IndirectBranchesAndTheirConstants) {
  const json doc = audit(kCases);
  auto at = labels(load(kCases));
  const struct {
    const char* label;
    bool link;
    bool reachable;
    const char* reason;
    std::optional<std::uint32_t> constant;
    std::size_t slots;
  } cases[] = {
      {"constant_call_bctrl", true, true, "dynamic_call_requires_runtime_target", 0x8200FFF0, 0},
      {"through_r0_bctrl", true, true, "dynamic_call_requires_runtime_target", std::nullopt, 0},
      {"other_dest_bctrl", true, true, "dynamic_call_requires_runtime_target", std::nullopt, 0},
      {"constant_jump_bctr", false, true, "scale_or_ctr_producer", 0x8200FFF0, 0},
      {"table_bctr", false, true, "accepted", std::nullopt, 2},
      {"orphan_bctr", false, false, "scale_or_ctr_producer", std::nullopt, 0},
  };
  ASSERT_EQ(doc["indirect"].size(), std::size(cases));  // every bcctr and bcctrl of the text
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<json> branch = find_by(doc["indirect"], "pc", at.at(c.label));
    ASSERT_TRUE(branch);
    EXPECT_EQ((*branch)["link"], c.link);
    EXPECT_EQ((*branch)["reachable"], c.reachable);
    EXPECT_EQ((*branch)["reason"], c.reason);
    EXPECT_EQ(branch->contains("constant_target"), c.constant.has_value());
    if (c.constant) {
      EXPECT_EQ((*branch)["constant_target"], *c.constant);
    }
    // Slot addresses, not where the slots branch to.
    json slots = json::array();
    for (std::size_t i = 0; i < c.slots; ++i) slots.push_back(at.at(c.label) + 4 + 4 * i);
    EXPECT_EQ((*branch)["local_targets"], slots);
  }
}

TEST_F(Audit, SemanticsReviewOfReachableWords) {
  const json doc = audit(kCases);
  auto at = labels(load(kCases));
  json expected = json::array();
  for (auto [label, mnemonic, reason] : {std::tuple{"review_sc", number(Mnemonic::sc), "nop_lowering_review"},
                                         {"review_eieio", number(Mnemonic::eieio), "nop_lowering_review"},
                                         {"review_mtmsr", number(Mnemonic::mtmsr), "nop_lowering_review"}}) {
    expected.push_back({{"pc", at.at(label)}, {"mnemonic", mnemonic}, {"reason", reason}});
  }
  // Nothing else: not the nop at review_nop, not the unreachable orphan, not any branch, not the
  // word no instruction has, which stops the program and is listed on its own.
  EXPECT_EQ(doc["semantics"], expected);
  EXPECT_EQ(doc["undecodable"], json::array({{{"pc", at.at("paired_unknown")}, {"word", 0x1000002Cu}}}));
}

TEST_F(Audit, ReferencesFromDataWordsAndRelocations) {
  const tessel::rpx::RpxModule module = load(kCases);
  auto at = labels(module);
  const json doc = audit(kCases);
  const json& refs = doc["references"];

  std::optional<json> aligned = find_by(refs, "source", at.at("aligned_word"));
  ASSERT_TRUE(aligned);
  EXPECT_EQ(*aligned, json({{"source", at.at("aligned_word")},
                            {"target", at.at("review_words")},
                            {"kind", "data_word"},
                            {"discovered", true}}));
  EXPECT_FALSE(find_by(refs, "source", at.at("unaligned_word")));

  // Data words come first, then relocations; no relocation of another type than the four
  // address types, and never the REL24 of the call.
  bool relocations_started = false;
  for (const json& r : refs) {
    if (r["kind"] == "relocation") relocations_started = true;
    EXPECT_EQ(r["kind"], relocations_started ? "relocation" : "data_word");
    if (relocations_started) {
      EXPECT_TRUE(std::set<unsigned>({1, 4, 5, 6}).contains(r["type"].get<unsigned>()));
    }
  }
  bool rel24_at_call = false;
  for (const tessel::rpx::RpxReloc& r : module.relocs) rel24_at_call |= r.type == 10 && r.offset == at.at("call_site");
  ASSERT_TRUE(rel24_at_call);
  EXPECT_FALSE(find_by(refs, "source", at.at("call_site")));

  // lis/addi of an address inside review_words, which no branch reaches: two relocation
  // references, and an entry of its own, which the pointer-entry list records.
  int inside = 0;
  for (const json& r : refs) {
    if (r["target"] == at.at("review_words") + 4) {
      EXPECT_EQ(r["kind"], "relocation");
      EXPECT_EQ(r["discovered"], true);
      ++inside;
    }
  }
  EXPECT_EQ(inside, 2);
  EXPECT_EQ(doc["pointer_entries"], json::array({{{"accepted", true},
                                                  {"entry", at.at("review_words") + 4},
                                                  {"pointer_pc", at.at("_start")},
                                                  {"reason", "pointer_pair_entry"}}}));
}

TEST_F(Audit, AllBuildsFailing) {
  const json doc = audit(kAllFail);
  EXPECT_EQ(doc["functions"], json::array());
  EXPECT_EQ(doc["semantics"], json::array());
  ASSERT_EQ(doc["indirect"].size(), 1u);
  EXPECT_EQ(doc["indirect"][0]["reachable"], false);
  EXPECT_EQ(doc["indirect"][0]["constant_target"], 0x8200FFF0u);
  ASSERT_FALSE(doc["references"].empty());
  for (const json& r : doc["references"]) EXPECT_EQ(r["discovered"], false);
  // The pair names a label that a branch above it reaches: no entry.
  ASSERT_EQ(doc["pointer_entries"].size(), 1u);
  EXPECT_EQ(doc["pointer_entries"][0]["reason"], "inner_branch_target");
  EXPECT_EQ(doc["pointer_entries"][0]["accepted"], false);
  ASSERT_FALSE(doc["histogram"].empty());
  for (const json& h : doc["histogram"]) EXPECT_EQ(h["cfg_reachable"], 0);
}

// The file is the library's own sorted, 2-space pretty print with one final newline: any
// other key order, indentation or ending would differ from its re-serialisation.
TEST_F(Audit, FileEqualsItsSortedReserialisation) {
  for (const std::string& rpx : {kCases, kAllFail, kImports}) {
    SCOPED_TRACE(rpx);
    const std::string text = audit_text(rpx);
    const json doc = json::parse(text);
    EXPECT_EQ(text, doc.dump(2) + "\n");
    for (const char* key : {"backward_leaf_thunks", "frames", "functions", "histogram", "imports", "indirect",
                            "pointer_entries", "references", "semantics", "undecodable"}) {
      EXPECT_TRUE(doc[key].is_array()) << key;
    }
    EXPECT_EQ(doc.size(), 14u);
    EXPECT_EQ(doc["scope"],
              "Static candidates, not runtime reachability. Linear text sweep may contain data. No behavior or "
              "registry changes.");
  }
  // A frame object in the file: "accepted" first, "stack" last, the mnemonic of the word at pc.
  const std::string text = audit_text(kCases);
  const json doc = json::parse(text);
  ASSERT_FALSE(doc["frames"].empty());
  const tessel::rpx::RpxModule module = load(kCases);
  for (const json& frame : doc["frames"]) {
    EXPECT_EQ(frame.begin().key(), "accepted");
    EXPECT_EQ((--frame.end()).key(), "stack");
    const std::uint32_t pc = frame["pc"];
    EXPECT_EQ(frame["mnemonic"], number(tessel::ppc::decode(*module.read_word(pc), pc).mnemonic));
  }
  EXPECT_NE(text.find("{\n      \"accepted\": "), std::string::npos);
}

// The histogram against a count made here: every word of every executable section decoded,
// and the reachable words taken from the functions' ranges in the same file.
TEST_F(Audit, HistogramAgreesWithTheDecoder) {
  for (const std::string& rpx : {kCases, kAllFail, kImports}) {
    SCOPED_TRACE(rpx);
    const tessel::rpx::RpxModule module = load(rpx);
    const json doc = audit(rpx);
    std::set<std::uint32_t> reachable;
    for (const json& function : doc["functions"]) {
      for (const json& range : function["ranges"]) {
        for (std::uint32_t a = range[0]; a < range[1].get<std::uint32_t>(); a += 4) reachable.insert(a);
      }
    }
    std::map<unsigned, std::pair<unsigned, unsigned>> expected;
    for (const tessel::rpx::RpxSection& section : module.sections) {
      if (!(section.flags & 0x4)) continue;
      for (std::size_t offset = 0; offset + 4 <= section.data.size(); offset += 4) {
        const std::uint32_t a = section.addr + static_cast<std::uint32_t>(offset);
        const unsigned m = number(tessel::ppc::decode(*module.read_word(a), a).mnemonic);
        ++expected[m].first;
        if (reachable.contains(a)) ++expected[m].second;
      }
    }
    std::map<unsigned, std::pair<unsigned, unsigned>> histogram;
    unsigned previous = 0;
    for (const json& h : doc["histogram"]) {
      const unsigned m = h["mnemonic"];
      EXPECT_TRUE(histogram.empty() || m > previous) << "not ascending at " << m;
      previous = m;
      histogram[m] = {h["linear"], h["cfg_reachable"]};
    }
    EXPECT_EQ(histogram, expected);
  }
}

TEST_F(Audit, DefaultOutputDirectory) {
  CommandResult result = tessel({"audit", kAllFail}, dir_.string());
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(json::parse(read_text((dir_ / "output" / "inventory.json").string()))["functions"].is_array());
}

TEST_F(Audit, FailuresExitWithStatusOne) {
  // The module name is the file's stem, here one byte that is not UTF-8.
  const std::filesystem::path odd = dir_ / "\xff.rpx";
  std::filesystem::copy_file(kAllFail, odd);
  CommandResult bad_name = tessel({"audit", odd.string(), "-o", (dir_ / "bad").string()});
  EXPECT_EQ(bad_name.status, 1);
  EXPECT_EQ(bad_name.err, "Audit failed: the module name \"\\ufffd\" is not valid UTF-8\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad"));

  const std::filesystem::path file = dir_ / "file";
  std::filesystem::copy_file(kAllFail, file);
  CommandResult blocked = tessel({"audit", kAllFail, "-o", (file / "out").string()});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err,
            "Audit failed: cannot create output directory \"" + (file / "out").string() + "\": Not a directory\n");

  // The file cannot be opened (a directory holds its name): status 1, no message of ours.
  std::filesystem::create_directories(dir_ / "taken" / "inventory.json");
  CommandResult taken = tessel({"audit", kAllFail, "-o", (dir_ / "taken").string()});
  EXPECT_EQ(taken.status, 1);
  EXPECT_EQ(taken.err, "");
}

}  // namespace
