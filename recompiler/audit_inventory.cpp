/*
 * Builds and writes the audit inventory JSON. add_function keeps each built function's entry and
 * block ranges and gathers lowering reviews. document assembles the functions, the frame, thunk
 * and pointer-entry records, the results of one linear sweep, relocation references into code, and
 * the imports. The union of the kept block ranges is the reachable set handed to the sweep, and
 * the set of kept entries sets each reference's discovered flag. write serialises with the strict
 * handler before it touches the disk, so invalid UTF-8 in a name fails before any directory or
 * file is created.
 */
#include "audit_inventory.h"

#include <fstream>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "audit_sweep.h"
#include "driver.h"
#include "ppc/decoder.h"
#include "rpx/section_index.h"

using nlohmann::json;
namespace rpx = tessel::rpx;

namespace {

constexpr const char* kScope =
    "Static candidates, not runtime reachability. Linear text sweep may contain data. No behavior or registry "
    "changes.";

// Only these four absolute-address types count; REL24 and any other type give false.
bool is_address_relocation(std::uint32_t type) {
  return type == rpx::R_PPC_ADDR32 || type == rpx::R_PPC_ADDR16_LO || type == rpx::R_PPC_ADDR16_HI ||
         type == rpx::R_PPC_ADDR16_HA;
}

json frame_object(const tessel::analysis::FrameAudit& frame, const rpx::SectionIndex& sections) {
  std::optional<std::uint32_t> word = sections.read_word(frame.pc);
  // A pc outside every section, or in a section without bytes, gives no word, and the mnemonic is
  // then 0.
  const std::uint16_t mnemonic = word ? static_cast<std::uint16_t>(tessel::ppc::decode(*word, frame.pc).mnemonic) : 0;
  return {{"accepted", frame.accepted}, {"entry", frame.entry}, {"mnemonic", mnemonic}, {"pc", frame.pc},
          {"reason", frame.reason},     {"stack", frame.stack}};
}

json thunk_object(const tessel::analysis::ThunkAudit& thunk) {
  return {{"accepted", thunk.accepted},
          {"entry", thunk.entry},
          {"pc", thunk.pc},
          {"pointer_pc", thunk.pointer_pc},
          {"reason", thunk.reason}};
}

// Relocations that put a code address into code or data: the target is the relocated address,
// which must be an aligned word of an executable section. Branch relocations (REL24 and the
// like) are never references.
void add_relocation_references(const rpx::RpxModule& module, const rpx::SectionIndex& sections,
                               const std::unordered_set<std::uint32_t>& entries, json& references) {
  for (const rpx::RpxReloc& reloc : module.relocs) {
    if (!is_address_relocation(reloc.type) || reloc.symbol_index >= module.symbols.size()) continue;
    // Symbol value plus addend, wrapping in 32 bits: symbol value 0x2000 with addend 4 gives
    // target 0x2004.
    const std::uint32_t target = module.symbols[reloc.symbol_index].value + static_cast<std::uint32_t>(reloc.addend);
    // A misaligned target is dropped before the lookup, and an address in no section yields null
    // and is skipped.
    const rpx::RpxSection* section = target % 4 == 0 ? sections.find(target) : nullptr;
    if (!section || !(section->flags & rpx::SHF_EXECINSTR)) continue;
    references.push_back({{"source", reloc.offset},
                          {"target", target},
                          {"kind", "relocation"},
                          {"type", reloc.type},
                          {"discovered", entries.contains(target)}});
  }
}

// Which of the names that came from the file the serialiser refused, for the message.
std::string invalid_name(const rpx::RpxModule& module) {
  auto valid = [](const std::string& text) {
    // dump with the default strict handler throws type_error on invalid UTF-8, which is the check
    // used here.
    try {
      (void)json(text).dump();
      return true;
    } catch (const json::type_error&) {
      return false;
    }
  };
  auto shown = [](const std::string& text) { return json(text).dump(-1, ' ', true, json::error_handler_t::replace); };
  if (!valid(module.name)) return "the module name " + shown(module.name);
  for (const rpx::RpxImport& import : module.imports) {
    if (!valid(import.module)) return "the library name " + shown(import.module);
    if (!valid(import.name)) return "the import name " + shown(import.name) + " of library " + shown(import.module);
  }
  // Reached when the module name and every import's library and name all pass the check.
  return "a name";
}

}  // namespace

void AuditInventory::add_function(const tessel::ir::IRFunction& function, const tessel::analysis::CodeView& code) {
  Function& kept = functions_.emplace_back();
  kept.entry = function.entry;
  kept.blocks.reserve(function.blocks.size());
  // Only each block's start and end are copied, so the document never needs the IR function again.
  for (const tessel::ir::BasicBlock& block : function.blocks) kept.blocks.emplace_back(block.start, block.end);
  // reviews_ accumulates across every added function.
  audit::review_lowering(function, code, reviews_);
}

json AuditInventory::document(const rpx::RpxModule& module, const tessel::analysis::CFGBuilder& cfg) const {
  const rpx::SectionIndex sections(module);
  json doc = json::object();
  doc["schema"] = 1;
  doc["module"] = module.name;
  doc["entry"] = module.entry_point;
  doc["scope"] = kScope;

  // Entries of all kept functions; a reference is marked discovered when its target is one of
  // them.
  std::unordered_set<std::uint32_t> entries;
  audit::CoveredWords reachable;
  json functions = json::array();
  for (const Function& function : functions_) {
    entries.insert(function.entry);
    json ranges = json::array();
    for (const auto& [start, end] : function.blocks) {
      ranges.push_back(json::array({start, end}));
      reachable.add_block(start, end);
    }
    functions.push_back({{"entry", function.entry}, {"ranges", std::move(ranges)}});
  }
  // Closes the set after every function's blocks are added and before the sweep reads it.
  reachable.finish();
  doc["functions"] = std::move(functions);

  json frame_list = json::array();
  for (const tessel::analysis::FrameAudit& frame : frames) frame_list.push_back(frame_object(frame, sections));
  doc["frames"] = std::move(frame_list);

  json thunk_list = json::array();
  for (const tessel::analysis::ThunkAudit& thunk : thunks) thunk_list.push_back(thunk_object(thunk));
  doc["backward_leaf_thunks"] = std::move(thunk_list);

  json pointer_list = json::array();
  for (const tessel::analysis::PointerEntryAudit& p : pointer_entries) {
    pointer_list.push_back(
        {{"accepted", p.accepted}, {"entry", p.entry}, {"pointer_pc", p.pointer_pc}, {"reason", p.reason}});
  }
  doc["pointer_entries"] = std::move(pointer_list);

  // One pass yields the histogram, the indirect branches, the semantic reviews, the undecodable
  // words and the data words that point into code.
  audit::SweepResult swept = audit::sweep({module, sections, cfg, reachable, entries, reviews_});
  doc["histogram"] = std::move(swept.histogram);
  doc["indirect"] = std::move(swept.indirect);
  doc["semantics"] = std::move(swept.semantics);
  doc["undecodable"] = std::move(swept.undecodable);
  // Data-word references come first, and relocation references are appended after them.
  json references = std::move(swept.data_words);
  add_relocation_references(module, sections, entries, references);
  doc["references"] = std::move(references);

  json imports = json::array();
  for (const rpx::RpxImport& import : module.imports) {
    imports.push_back(
        {{"name", import.name}, {"module", import.module}, {"stub", import.stub}, {"data", import.is_data}});
  }
  doc["imports"] = std::move(imports);
  return doc;
}

bool AuditInventory::write(const rpx::RpxModule& module, const tessel::analysis::CFGBuilder& cfg,
                           const std::filesystem::path& dir, std::string* error) const {
  auto fail = [&](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  // Serialise first: a name the serialiser refuses must not leave a half-written file behind.
  std::string text;
  try {
    // The strict handler throws type_error on a string that is not valid UTF-8. nlohmann's default
    // object keeps keys sorted, so indent 2 gives a sorted pretty print.
    text = document(module, cfg).dump(2, ' ', false, json::error_handler_t::strict);
  } catch (const json::type_error&) {
    return fail(invalid_name(module) + " is not valid UTF-8");
  }
  text += '\n';

  std::error_code ec;
  // Succeeds when dir already exists; a path component that is a regular file sets ec instead.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail("cannot create output directory " + tessel::quoted(dir) + ": " + ec.message());

  // trunc makes a second write replace the earlier file. A path that cannot be opened only sets
  // the stream's failbit, and error stays untouched.
  std::ofstream out(dir / "inventory.json", std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  // A stream failure returns false without writing a message.
  return !out.fail() && !out.bad();
}
