#include "analysis/function_discovery.h"

#include <algorithm>

#include "analysis/frame_audit.h"
#include "analysis/parallel_for.h"
#include "elf/byte_order.h"
#include "ppc/decoder.h"

namespace tessel::analysis {

using ppc::Instruction;
using ppc::Mnemonic;

namespace {

std::uint32_t word_at(const rpx::RpxSection& section, std::size_t offset) {
  return elf::load_be32(section.data.data() + offset);
}

// Code and data of the program itself; the tables the system loader reads are neither, whatever
// their flags say.
bool is_program_code(const rpx::RpxSection& section) {
  return (section.flags & rpx::SHF_EXECINSTR) != 0 && rpx::is_program_data(section);
}
bool is_program_words(const rpx::RpxSection& section) {
  return (section.flags & rpx::SHF_EXECINSTR) == 0 && rpx::is_program_data(section);
}

bool is_relocated_address_type(std::uint32_t type) {
  return type == rpx::R_PPC_ADDR32 || type == rpx::R_PPC_ADDR16_LO || type == rpx::R_PPC_ADDR16_HI ||
         type == rpx::R_PPC_ADDR16_HA;
}

// Destination of the simple register moves the pre-stack window allows, or nothing.
std::optional<std::uint8_t> simple_move_destination(const Instruction& in) {
  if (in.is(Mnemonic::mr) || in.is(Mnemonic::mr_rc)) return in.ra;
  if (in.is(Mnemonic::addi) || in.is(Mnemonic::addis) || in.is(Mnemonic::li) || in.is(Mnemonic::lis)) return in.rd;
  return std::nullopt;
}

}  // namespace

void AddressMultiMap::finish() {
  std::sort(pairs_.begin(), pairs_.end());
  keys_.clear();
  starts_.clear();
  values_.clear();
  values_.reserve(pairs_.size());
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const auto key = static_cast<std::uint32_t>(pairs_[i] >> 32);
    if (keys_.empty() || keys_.back() != key) {
      keys_.push_back(key);
      starts_.push_back(static_cast<std::uint32_t>(i));
    }
    values_.push_back(static_cast<std::uint32_t>(pairs_[i]));
  }
  starts_.push_back(static_cast<std::uint32_t>(values_.size()));
  pairs_.clear();
  pairs_.shrink_to_fit();
}

AddressMultiMap::Run AddressMultiMap::find(std::uint32_t key) const {
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (it == keys_.end() || *it != key) return {};
  const auto k = static_cast<std::size_t>(it - keys_.begin());
  return {values_.data() + starts_[k], starts_[k + 1] - starts_[k]};
}

namespace {

// The ranges where candidates are dense: the words of the program's code sections.
std::vector<std::pair<std::uint32_t, std::uint32_t>> code_ranges(const rpx::RpxModule& module) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
  for (const rpx::RpxSection& section : module.sections) {
    if (is_program_code(section) && !section.data.empty()) {
      ranges.emplace_back(section.addr,
                          static_cast<std::uint32_t>(std::min<std::size_t>(section.data.size(), 0xFFFFFFFC)));
    }
  }
  return ranges;
}

}  // namespace

FunctionDiscovery::FunctionDiscovery(const rpx::RpxModule& module, Config config)
    : module_(module), config_(std::move(config)), code_(module), candidates_(code_ranges(module)) {}

namespace {

// `bl $+4` and `bcl 20,31,$+4` only read the program counter into LR (position-independent
// code); the next instruction is not a function entry but the rest of the caller.
bool reads_pc(const Instruction& in) { return in.link && in.target == in.address + 4; }

// Where the walks over a function's body stop following the straight path: b, ba, blr, any
// bcctr, and blrl.
bool ends_walk(const Instruction& in) {
  return in.is(Mnemonic::b) || in.is(Mnemonic::ba) || in.is(Mnemonic::blr) || in.is(Mnemonic::blrl) ||
         in.is(Mnemonic::bcctr);
}

}  // namespace

bool FunctionDiscovery::is_valid_code_addr(std::uint32_t address) const {
  if (address % 4 != 0) return false;
  const rpx::RpxSection* section = code_.find(address);
  // Import slots and export tables sit in executable sections but are the loader's, not code of
  // this module: a function at an import slot would be called directly and shadow the import
  // the runtime provides.
  return section && is_program_code(*section);
}

void FunctionDiscovery::add_candidate(std::uint32_t address, const std::string& name, bool force) {
  if (!force && !is_valid_code_addr(address)) return;
  if (candidates_.insert(address)) added_.push_back(address);
  if (!name.empty()) names_.emplace_back(address, name);
}

void FunctionDiscovery::add_hint(const FunctionHint& hint) { add_candidate(hint.address, hint.name, hint.force); }

std::vector<FunctionBoundary> FunctionDiscovery::discover() {
  if (module_.entry_point != 0) add_candidate(module_.entry_point, "_start", false);
  if (config_.use_exports) {
    for (const rpx::RpxExport& e : module_.exports) {
      if (e.is_data) continue;
      add_candidate(e.value, e.name, false);
      ++counters_.exports_added;
    }
  }
  if (config_.use_symbols) {
    for (const rpx::RpxSymbol& s : module_.symbols) {
      if (s.type != rpx::STT_FUNC || s.value == 0) continue;
      add_candidate(s.value, s.name, false);
      ++counters_.symbols_added;
    }
  }
  for (const FunctionHint& hint : config_.hints) {
    add_candidate(hint.address, hint.name, hint.force);
    ++counters_.hints;
  }
  scan_prologues();
  scan_data_pointers();
  if (config_.follow_calls) follow_calls_to_fixpoint();
  drop_inner_frames();

  scan_code_pointer_relocations();
  scan_frameless_callbacks();
  scan_address_taken_tail_callbacks();
  scan_address_taken_backward_leaf_thunks();
  scan_corroborated_entries();
  // An entry corroborated by branches is a known entry for tail calls: callbacks that tail-call
  // it can now be proved.
  if (!corroborated_.empty()) scan_address_taken_tail_callbacks();
  // Every code address still unproved that a pair builds is callable through its pointer; the
  // functions all these entries call are then found like any others.
  if (config_.enter_pointer_pairs) {
    scan_pointer_pairs();
    if (config_.follow_calls) follow_calls_to_fixpoint();
  }

  // Names by address, each address's first offered first, beside the candidates in order.
  const auto by_address = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (!std::is_sorted(names_.begin(), names_.end(), by_address))
    std::stable_sort(names_.begin(), names_.end(), by_address);
  std::vector<FunctionBoundary> boundaries;
  boundaries.reserve(candidates_.size());
  auto name = names_.begin();
  for (std::uint32_t start : candidates_) {
    while (name != names_.end() && name->first < start) ++name;
    const bool named = name != names_.end() && name->first == start;
    boundaries.push_back({start, 0, named ? std::move(name->second) : std::string()});
  }
  names_.clear();  // handed over
  counters_.boundaries = static_cast<std::uint32_t>(boundaries.size());
  return boundaries;
}

// Each round scans the candidates that no earlier round scanned; callees found in a round are
// scanned in the next. Only newly inserted candidates can be unscanned, so a round costs the
// size of its own work, not of the whole set.
void FunctionDiscovery::follow_calls_to_fixpoint() {
  std::vector<std::uint32_t> round(candidates_.begin(), candidates_.end());
  added_.clear();
  while (!round.empty()) {
    for (std::uint32_t candidate : round) {
      if (!call_scanned_.insert(candidate)) continue;
      const rpx::RpxSection* section = code_.find(candidate);
      if (section && is_program_code(*section)) {
        scan_calls(candidate, static_cast<std::uint32_t>(
                                  std::min<std::uint64_t>(std::uint64_t{section->addr} + section->size, 0xFFFFFFFF)));
      }
    }
    round.swap(added_);
    added_.clear();
    std::sort(round.begin(), round.end());
    round.erase(std::remove_if(round.begin(), round.end(), [&](std::uint32_t c) { return call_scanned_.contains(c); }),
                round.end());
  }
}

void FunctionDiscovery::scan_calls(std::uint32_t start, std::uint32_t stop) {
  auto next = candidates_.upper_bound(start);
  if (next != candidates_.end() && *next < stop) stop = *next;
  if (stop <= start) return;

  // One bit per word of the range. A forced hint may start off the word grid; its own path
  // then stays off the grid while branch targets are on it, so those get a second bitmap.
  const std::uint32_t base = start & ~3u;
  const std::size_t words = (std::uint64_t{stop} - base + 3) / 4;
  std::vector<bool> on_grid(words), off_grid(start == base ? 0 : words);
  auto first_visit = [&](std::uint32_t pc) {
    std::vector<bool>& bits = (pc & 3) == 0 ? on_grid : off_grid;
    std::size_t slot = (pc - base) / 4;
    if (bits[slot]) return false;
    bits[slot] = true;
    return true;
  };
  std::vector<std::uint32_t> work{start};
  auto in_range = [&](std::uint32_t a) { return a >= start && a < stop; };
  rpx::SectionIndex::Reader words_at = code_.reader();
  while (!work.empty()) {
    std::uint32_t pc = work.back();
    work.pop_back();
    if (!in_range(pc)) continue;
    while (true) {
      if (!first_visit(pc)) break;
      const std::optional<std::uint32_t> word = words_at.word(pc);
      if (!word) break;
      // Only branches matter here; every other word continues the path undecoded.
      const Instruction in = ppc::is_branch_word(*word) ? ppc::decode(*word, pc) : Instruction{};
      switch (in.mnemonic) {
        case Mnemonic::bl:
        case Mnemonic::bla:
        case Mnemonic::bcl:
        case Mnemonic::bcla:
          if (!reads_pc(in) && is_valid_code_addr(in.target) && !is_candidate(in.target)) {
            add_candidate(in.target, {}, false);
            ++counters_.call_targets;
          }
          break;
        case Mnemonic::b:
        case Mnemonic::ba:
        case Mnemonic::bc:
        case Mnemonic::bca:
          if (in_range(in.target)) work.push_back(in.target);
          break;
        default: break;
      }
      // bcctrl, bclrl, a conditional bclr and every non-branch continue.
      if (ends_walk(in) || pc + 4 >= stop || pc + 4 < pc) break;
      pc += 4;
    }
  }
}

void FunctionDiscovery::scan_data_pointers() {
  for (const std::uint32_t w : data_pointer_targets()) {
    if (!is_candidate(w)) {
      add_candidate(w, {}, false);
      ++counters_.data_pointers;
    }
    // A pointer to the stwu of a standard prologue also yields the mflr one word earlier.
    if (w < 4 || !is_valid_code_addr(w - 4)) continue;
    std::optional<std::uint32_t> at = read(w), before = read(w - 4);
    if (at && before && ppc::is_frame_allocation(*at) && ppc::is_mflr_r0(*before) && !is_candidate(w - 4)) {
      add_candidate(w - 4, {}, false);
      ++counters_.data_pointers;
    }
  }
}

void FunctionDiscovery::scan_prologues() {
  const OrderedAddressSet snapshot = candidates_;

  AddressSet relocation_targets, called;
  for (const rpx::RpxReloc& r : module_.relocs) {
    if (!is_relocated_address_type(r.type)) continue;
    std::optional<std::uint32_t> target = reloc_target(r);
    if (target && is_valid_code_addr(*target)) relocation_targets.insert(*target);
  }
  const AddressSet& jumps = branch_targets();

  for (const rpx::RpxSection& section : module_.sections) {
    if (!is_program_code(section)) continue;
    for (std::size_t offset = 0; offset + 4 <= section.data.size(); offset += 4) {
      std::uint32_t a = section.addr + static_cast<std::uint32_t>(offset);
      std::uint32_t word = word_at(section, offset);
      if (ppc::is_frame_allocation(word)) {
        std::uint32_t start = audit_frame(code_, a, section, relocation_targets, jumps, config_.on_frame_audit);
        if (start != a) {
          ++counters_.post_stack_prologues;
        } else {
          start = pre_stack_start(a, section, snapshot).value_or(a);
        }
        if (is_valid_code_addr(start)) ++counters_.prologue_candidates;
        if (start == a && is_valid_code_addr(a) && !is_candidate(a)) frame_only_.push_back(a);
        add_candidate(start, {}, false);
        if (start != a && a - start > 4) ++counters_.pre_stack_prologues;
      } else if (ppc::is_sized_frame_allocation(word)) {
        if (std::optional<std::uint32_t> start = dynamic_frame_start(ppc::decode(word, a), section)) {
          add_candidate(*start, {}, false);
          ++counters_.prologue_candidates;
        }
      } else if (ppc::is_direct_call(word)) {
        const Instruction call = ppc::decode(word, a);
        if (reads_pc(call)) continue;
        called.insert(call.target);
        // An unconditional call names an entry; a conditional one only marks its target called.
        const bool always = call.is(Mnemonic::bl) || call.is(Mnemonic::bla);
        if (always && is_valid_code_addr(call.target) && !is_candidate(call.target)) {
          add_candidate(call.target, {}, false);
          ++counters_.prologue_candidates;
        }
      }
    }
  }
  // A stwu that something calls or whose address is taken is an entry for that reason, not for
  // its frame.
  std::erase_if(frame_only_, [&](std::uint32_t a) { return called.contains(a) || relocation_targets.contains(a); });
}

// A stack frame set up inside a function is no new entry. GCC schedules work before the stwu
// (an mflr, a lis, a compare and an early beqlr), so the prologue scan meets stwu instructions
// that are not the first of their function; where the audit and the pre-stack search find no
// start before one, the stwu itself was taken. Such an entry, which nothing else offered (no
// symbol, export, hint, call or relocation names it), can only be run by falling or branching
// into it from the code before it. So where the body of an entry before it reaches it, it is
// part of that function, whose graph already holds its code, and it is dropped. Entries proved
// another way (an audited post-stack prologue, a pre-stack or dynamic frame start) are never
// dropped: a function that falls into one of those stays a function of its own.
void FunctionDiscovery::drop_inner_frames() {
  if (frame_only_.empty()) return;
  const AddressSet data_pointers = address_taken_data_words();
  std::erase_if(frame_only_, [&](std::uint32_t a) { return data_pointers.contains(a); });
  const AddressSet weak(frame_only_.begin(), frame_only_.end());
  frame_only_.clear();

  const std::vector<std::uint32_t> entries(candidates_.begin(), candidates_.end());
  // The bound of each entry's walk: the next entry that is not a frame-only one.
  std::vector<std::uint64_t> bound(entries.size());
  std::uint64_t next_firm = OrderedAddressSet::kNone;
  for (std::size_t i = entries.size(); i-- > 0;) {
    bound[i] = next_firm;
    if (!weak.contains(entries[i])) next_firm = entries[i];
  }
  // Each entry's walk stays inside [entry, stop): its own code and the weak entries up to the
  // next firm one. A weak entry is dropped when the walk of an entry before it reaches it. That
  // entry may be dropped itself, yet an entry reached by the walk of an earlier one reaches
  // only what that walk reaches, so every walk may run, in any order and on any thread.
  const std::size_t chunks = std::min<std::size_t>(entries.size(), std::size_t{config_.jobs} * 16);
  std::vector<std::vector<std::uint32_t>> reached_in(chunks);
  parallel_for(chunks, config_.jobs, [&](std::size_t, std::size_t chunk) {
    rpx::SectionIndex::Reader words_at = code_.reader();
    std::vector<bool> visited;  // one bit per word from the entry on, for each walk in turn
    std::vector<std::uint32_t> work;
    for (std::size_t i = chunk * entries.size() / chunks; i < (chunk + 1) * entries.size() / chunks; ++i) {
      const std::uint32_t entry = entries[i];
      const rpx::RpxSection* section = code_.find(entry);
      if (!section || !is_program_code(*section) || entry % 4 != 0) continue;
      const std::uint64_t stop = std::min<std::uint64_t>(bound[i], std::uint64_t{section->addr} + section->size);
      if (stop <= entry) continue;
      visited.assign((stop - entry + 3) / 4, false);
      const auto first_visit = [&](std::uint32_t pc) {
        const std::size_t slot = (pc - entry) / 4;
        if (visited[slot]) return false;
        visited[slot] = true;
        return true;
      };
      work.assign(1, entry);
      while (!work.empty()) {
        std::uint32_t pc = work.back();
        work.pop_back();
        while (pc >= entry && pc < stop && first_visit(pc)) {
          const std::optional<std::uint32_t> word = words_at.word(pc);
          if (!word) break;
          const Instruction in = ppc::decode(*word, pc);
          if (in.mnemonic == Mnemonic::unknown) break;
          if ((in.is(Mnemonic::b) || in.is(Mnemonic::bc)) && in.target % 4 == 0) work.push_back(in.target);
          if (ends_walk(in)) break;
          pc += 4;
        }
      }
      // The entries between this one and `stop` are all weak (stop is at most the next firm one).
      for (std::size_t j = i + 1; j < entries.size() && entries[j] < stop; ++j) {
        if (visited[(entries[j] - entry) / 4]) reached_in[chunk].push_back(entries[j]);
      }
    }
  });
  AddressSet reached;
  for (const std::vector<std::uint32_t>& some : reached_in) reached.insert(some.begin(), some.end());
  std::vector<std::uint32_t> dropped;
  for (const std::uint32_t entry : entries) {
    if (weak.contains(entry) && reached.contains(entry)) dropped.push_back(entry);
  }
  if (dropped.empty()) return;
  counters_.inner_frames = static_cast<std::uint32_t>(dropped.size());
  const AddressSet gone(dropped.begin(), dropped.end());
  OrderedAddressSet kept(code_ranges(module_));
  for (const std::uint32_t c : candidates_) {
    if (!gone.contains(c)) kept.insert(c);
  }
  candidates_ = std::move(kept);
}

// The LR saved into the caller's frame before the stack is allocated:
//   mflr rX; [stw rX,4(r1); compares, nops, simple moves]; stwu r1,-N(r1)
std::optional<std::uint32_t> FunctionDiscovery::pre_stack_start(std::uint32_t stwu, const rpx::RpxSection& section,
                                                                const OrderedAddressSet& snapshot) const {
  for (std::uint32_t distance = 8; distance <= 32 && distance <= stwu - section.addr; distance += 4) {
    std::uint32_t m = stwu - distance;
    std::optional<Instruction> mflr = decode_at(m);
    if (!mflr || !mflr->is(Mnemonic::mflr) || mflr->rd == 1) continue;
    std::uint8_t rx = mflr->rd;
    if (m != section.addr) {
      std::optional<Instruction> before = decode_at(m - 4);
      if (!(before && before->is(Mnemonic::blr)) && !snapshot.contains(m)) continue;
    }
    bool saved = false, ok = true;
    for (std::uint32_t x = m + 4; x < stwu && ok; x += 4) {
      std::optional<Instruction> in = decode_at(x);
      if (!in) {
        ok = false;
      } else if (in->is(Mnemonic::stw) && in->rd == rx && in->ra == 1 && in->simm == 4) {
        ok = !saved;
        saved = true;
      } else if (ppc::is_integer_compare(in->mnemonic) || in->is(Mnemonic::nop)) {
        continue;
      } else if (std::optional<std::uint8_t> dest = simple_move_destination(*in)) {
        ok = *dest != 1 && (saved || *dest != rx);
      } else {
        ok = false;
      }
    }
    if (ok && saved) return m;
  }
  return std::nullopt;
}

// A dynamic-size frame: [mflr r0 |] lis rB,-hi; addi/ori rB,rB,lo; stwux r1,r1,rB, placed right
// after the end of the previous function.
std::optional<std::uint32_t> FunctionDiscovery::dynamic_frame_start(const Instruction& stwux,
                                                                    const rpx::RpxSection& section) const {
  const unsigned rb = stwux.rb;
  if (stwux.address - section.addr < 12 || rb == 0) return std::nullopt;
  const std::optional<Instruction> low = decode_at(stwux.address - 4);
  if (!low || !(low->is(Mnemonic::addi) || low->is(Mnemonic::ori)) || low->rd != rb || low->ra != rb) {
    return std::nullopt;
  }

  std::optional<std::uint32_t> start;
  bool saw_lis = false;
  for (std::uint32_t x = stwux.address - 8, n = 0; n < 2 && x >= section.addr; x -= 4, ++n) {
    const std::optional<Instruction> in = decode_at(x);
    if (!in) break;
    const bool is_lis = in->is(Mnemonic::lis) && in->rd == rb && in->simm < 0;
    if (!(in->is(Mnemonic::mflr) && in->rd == 0) && !is_lis) break;
    saw_lis = saw_lis || is_lis;
    start = x;
  }
  if (!saw_lis || !start || *start == section.addr) return std::nullopt;
  return is_function_end_at(*start - 4) ? start : std::nullopt;
}

std::optional<std::uint32_t> FunctionDiscovery::reloc_target(const rpx::RpxReloc& reloc) const {
  if (reloc.symbol_index >= module_.symbols.size()) return std::nullopt;
  return module_.symbols[reloc.symbol_index].value + static_cast<std::uint32_t>(reloc.addend);
}

// blr, b, ba, or an always-taken bcctr, each without link.
bool FunctionDiscovery::is_function_end_at(std::uint32_t address) const {
  std::optional<Instruction> in = decode_at(address);
  if (!in) return false;
  return in->is(Mnemonic::blr) || in->is(Mnemonic::b) || in->is(Mnemonic::ba) ||
         (in->is(Mnemonic::bcctr) && (in->bo == 20 || in->bo == 21));
}

// Both indexes come from one sweep over the code: every b, ba, bc and bca (link bit clear).
const AddressMultiMap& FunctionDiscovery::branch_sources() {
  if (!branch_sources_) {
    AddressMultiMap sources;
    AddressSet targets;
    for (const rpx::RpxSection& section : module_.sections) {
      if (!is_program_code(section)) continue;
      for (std::size_t offset = 0; offset + 4 <= section.data.size(); offset += 4) {
        std::uint32_t w = word_at(section, offset);
        if (!ppc::is_direct_jump(w)) continue;
        std::uint32_t a = section.addr + static_cast<std::uint32_t>(offset);
        Instruction in = ppc::decode(w, a);
        sources.add(in.target, a);
        targets.insert(in.target);
      }
    }
    sources.finish();
    branch_sources_ = std::move(sources);
    branch_targets_ = std::move(targets);
  }
  return *branch_sources_;
}

const AddressSet& FunctionDiscovery::branch_targets() {
  branch_sources();
  return *branch_targets_;
}

const AddressMultiMap& FunctionDiscovery::lo_relocs() {
  if (!lo_relocs_) {
    AddressMultiMap index;
    for (const rpx::RpxReloc& r : module_.relocs) {
      if (r.type != rpx::R_PPC_ADDR16_LO) continue;
      if (std::optional<std::uint32_t> target = reloc_target(r)) index.add(r.offset, *target);
    }
    index.finish();
    lo_relocs_ = std::move(index);
  }
  return *lo_relocs_;
}

// The system loader moves the module, so every absolute address the program keeps in its data
// carries an ADDR32 relocation: a word without one is a number, however well it falls into the
// code. The address comes from the relocation rather than from the word, which the file may
// leave zero for the loader to fill. Only a module without any relocation, which cannot tell,
// has every word that reads as a code address taken for one.
std::vector<std::uint32_t> FunctionDiscovery::data_pointer_targets() const {
  std::vector<std::uint32_t> targets;
  if (module_.relocs.empty()) {
    for (const rpx::RpxSection& section : module_.sections) {
      if (!is_program_words(section)) continue;
      for (std::size_t offset = 0; offset + 4 <= section.data.size(); offset += 4) {
        const std::uint32_t w = word_at(section, offset);
        if (is_valid_code_addr(w)) targets.push_back(w);
      }
    }
    return targets;
  }
  for (const rpx::RpxReloc& r : module_.relocs) {
    if (r.type != rpx::R_PPC_ADDR32) continue;
    const rpx::RpxSection* section = code_.find(r.offset);
    const bool in_data = section && is_program_words(*section) &&
                         std::uint64_t{r.offset} + 4 <= std::uint64_t{section->addr} + section->size;
    if (!in_data) continue;
    const std::optional<std::uint32_t> target = reloc_target(r);
    if (target && is_valid_code_addr(*target)) targets.push_back(*target);
  }
  return targets;
}

AddressSet FunctionDiscovery::address_taken_data_words() const {
  const std::vector<std::uint32_t> targets = data_pointer_targets();
  return AddressSet(targets.begin(), targets.end());
}

}  // namespace tessel::analysis
