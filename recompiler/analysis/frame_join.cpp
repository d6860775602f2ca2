// The frame proofs joined over the call graph's components, callees first; then the decisions.
#include "analysis/frame_join.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <unordered_map>

#include "analysis/strong_components.h"
#include "ir/entry_index.h"

namespace tessel::analysis {
namespace {

constexpr std::int64_t kFar = std::numeric_limits<std::int64_t>::max() / 4;
constexpr int kMaxRounds = 16;  // rounds inside one component before it is given up

struct Facts {
  bool tracked = false;
  EntrySet preserved;
  std::vector<BaseReach> reach;

  friend bool operator==(const Facts&, const Facts&) = default;
};

// A function's reaches by base register, each found at once: the join looks one up for every
// register a call hands over. New bases go at the end, in the order they are first asked for.
class Reaches {
 public:
  explicit Reaches(std::vector<BaseReach>& reach) : reach_(reach) {
    at_.fill(kNone);
    for (std::size_t i = 0; i < reach_.size(); ++i) at_[reach_[i].base & 31] = static_cast<std::uint8_t>(i);
  }
  Reach& operator[](std::uint8_t base) {  // base: a GPR
    std::uint8_t& at = at_[base & 31];
    if (at == kNone) {
      at = static_cast<std::uint8_t>(reach_.size());
      reach_.push_back({base, {}});
    }
    return reach_[at].reach;
  }

 private:
  static constexpr std::uint8_t kNone = 0xFF;
  std::vector<BaseReach>& reach_;  // one entry per GPR at most
  std::array<std::uint8_t, 32> at_;
};

Reach reach_of(const std::vector<BaseReach>& reach, std::uint8_t base) {
  for (const BaseReach& r : reach) {
    if (r.base == base) return r.reach;
  }
  return {};
}

Reach everywhere() {
  Reach r;
  r.anywhere = true;
  return r;
}

// Byte intervals of a frame, from r1's entry value.
struct Intervals {
  std::vector<std::pair<std::int64_t, std::int64_t>> spans;
  bool all = false;

  void add(std::int64_t from, std::int64_t to) {
    if (from < to) spans.push_back({from, to});
  }
  bool overlaps(std::int64_t from, std::int64_t to) const {
    if (all) return true;
    return std::any_of(spans.begin(), spans.end(), [&](const auto& s) { return s.first < to && from < s.second; });
  }
};

class Join {
 public:
  Join(const std::vector<FrameSummary>& summaries, const FrameJoinInput& input) : summaries_(summaries), input_(input) {
    std::vector<std::uint32_t> entries;
    entries.reserve(summaries.size());
    for (const FrameSummary& s : summaries) entries.push_back(s.entry);
    index_ = ir::EntryIndex(entries);
    node_of_.assign(index_.size(), kNone);
    for (std::size_t i = 0; i < summaries.size(); ++i)
      node_of_[index_.find(summaries[i].entry)] = static_cast<std::uint32_t>(i);
    facts_.resize(summaries.size());
  }

  std::vector<FrameDecision> run() {
    const Components parts = strong_components(graph());
    for (std::uint32_t k = 0; k < parts.size(); ++k) solve_facts(parts, k);
    decisions_.assign(summaries_.size(), {});
    transparent_.assign(summaries_.size(), EntrySet());
    for (std::uint32_t k = 0; k < parts.size(); ++k) solve_decisions(parts, k);
    return std::move(decisions_);
  }

 private:
  static constexpr std::uint32_t kNone = ~0u;

  // The function a call reaches: its node, or kNone for an import or something unknown.
  std::uint32_t node(std::uint32_t callee) const {
    if (callee == FrameCall::kUnknown || input_.imports.count(callee) != 0) return kNone;
    const std::size_t k = index_.find(callee);
    return k == ir::EntryIndex::npos ? kNone : node_of_[k];
  }
  bool is_import(std::uint32_t callee) const {
    return callee != FrameCall::kUnknown && input_.imports.count(callee) != 0;
  }

  Graph graph() const {
    Graph g;
    g.first.assign(summaries_.size() + 1, 0);
    for (std::size_t i = 0; i < summaries_.size(); ++i) {
      g.first[i + 1] = g.first[i];
      for (const FrameCall& c : summaries_[i].calls) {
        const std::uint32_t j = node(c.callee);
        if (j == kNone) continue;
        g.targets.push_back(j);
        ++g.first[i + 1];
      }
    }
    return g;
  }

  // A call's callee as the join sees it, looked up once per call: an import (one that ends the
  // program or not), a function of the module with its facts, or something unknown.
  struct Callee {
    bool import = false, ending = false;
    const Facts* facts = nullptr;  // null: nothing known about it
  };
  Callee callee(std::uint32_t entry) const {
    if (is_import(entry)) return {true, input_.ending.count(entry) != 0, nullptr};
    const std::uint32_t j = node(entry);
    return {false, false, j == kNone || !facts_[j].tracked ? nullptr : &facts_[j]};
  }

  // What a callee reaches through register k at its entry (r1 at `sp` in its caller's frame).
  static Reach through(const Callee& callee, unsigned k, std::int32_t sp) {
    if (callee.import) {
      // The runtime reads the stack arguments its caller put above r1 + 8, and whatever the
      // argument registers point to; an import that ends the program reads no stack.
      if (k == 1) {
        if (callee.ending || std::int64_t{-sp} <= 8) return {};
        return Reach{8, -std::int64_t{sp}, false};
      }
      return everywhere();
    }
    if (callee.facts == nullptr) return everywhere();
    return reach_of(callee.facts->reach, static_cast<std::uint8_t>(k));
  }
  // What a callee keeps: for an import, its contract (runtime_internal.h); nothing for one the
  // join cannot follow (an untracked function's facts keep nothing either).
  static EntrySet preserved_by(const Callee& callee) {
    if (callee.import) return nonvolatile_registers();
    return callee.facts == nullptr ? EntrySet() : callee.facts->preserved;
  }

  // The bytes of the caller's frame a call touches, from r1's entry value: what the callee
  // reaches through r1 and through pointers into the frame, and everything below r1 (the
  // callee's own frame goes there).
  Intervals touched_by(const FrameCall& c) const {
    const Callee callee = this->callee(c.callee);
    Intervals t;
    const auto add = [&](const Reach& r, std::int64_t shift) {
      if (r.anywhere) t.all = true;
      if (r.lo < r.hi) t.add(r.lo + shift, std::min(r.hi + shift, kFar));
    };
    add(through(callee, 1, c.sp), c.sp);
    if (!c.tail) t.add(-kFar, c.sp);
    for (const FrameCall::Pointer& p : c.pointers) {
      if (p.base == 1) add(through(callee, p.reg, c.sp), p.offset);
    }
    for (const auto& [reg, bases] : c.inexact) {
      if ((bases & 2u) != 0 && !through(callee, reg, c.sp).empty()) t.all = true;
    }
    return t;
  }

  Facts recompute(std::uint32_t i) const {
    const FrameSummary& s = summaries_[i];
    Facts f;
    if (!s.tracked) return f;
    f.tracked = true;
    f.preserved = s.intact_at_returns;
    f.reach = s.reach;
    Reaches reach(f.reach);
    const auto add_frame_reach = [&](const Reach& r, std::int64_t shift) {
      // Only the part above r1's entry value is the caller's frame; below is this one's.
      Reach& mine = reach[1];
      if (r.anywhere) mine.anywhere = true;
      if (r.lo < r.hi && r.hi + shift > 0)
        mine.add(std::max<std::int64_t>(r.lo + shift, 0), std::min(r.hi + shift, kFar));
    };
    for (const FrameCall& c : s.calls) {
      const Callee callee = this->callee(c.callee);
      add_frame_reach(through(callee, 1, c.sp), c.sp);
      for (unsigned k = 0; k < 32; ++k) {
        if (k != 1 && c.intact.test(k))
          reach[static_cast<std::uint8_t>(k)].add(through(callee, k, c.sp), 0);
      }
      for (const FrameCall::Pointer& p : c.pointers) {
        const Reach r = through(callee, p.reg, c.sp);
        if (p.base == 1) {
          add_frame_reach(r, p.offset);
        } else {
          reach[p.base].add(r, p.offset);
        }
      }
      for (const auto& [reg, bases] : c.inexact) {
        if (through(callee, reg, c.sp).empty()) continue;
        for (std::uint32_t b = bases; b != 0; b &= b - 1)
          reach[static_cast<std::uint8_t>(std::countr_zero(b))].anywhere = true;
      }
      const EntrySet kept = preserved_by(callee);
      if (c.tail) {
        // What is intact at a tail call is intact at the return only if the target keeps it.
        f.preserved &= kept | ~c.intact;
        continue;
      }
      // A pointer the function still needs after the call must come back unchanged.
      for (unsigned k = 0; k < 32; ++k) {
        if (!c.keeps.test(k) || kept.test(k)) continue;
        const bool pointer =
            k == 1 || c.intact.test(k) ||
            std::any_of(c.pointers.begin(), c.pointers.end(), [&](const auto& p) { return p.reg == k; }) ||
            std::any_of(c.inexact.begin(), c.inexact.end(), [&](const auto& p) { return p.first == k; });
        if (pointer) return Facts();
      }
      // Entry values kept in registers the callee may change are lost from there.
      const EntrySet lost = c.keeps & ~kept;
      f.preserved &= ~(lost & c.intact);
      for (const EntryCopy& copy : c.copies) {
        if (lost.test(copy.reg)) f.preserved &= ~copy.values;
      }
      // Slots the function relies on after the call must be out of the callee's reach (the
      // imports only read).
      if (!c.kept_slots.empty() && !callee.import) {
        const Intervals t = touched_by(c);
        for (const auto& [slot, size] : c.kept_slots) {
          if (slot == std::numeric_limits<std::int32_t>::min() ? (t.all || !t.spans.empty())
                                                               : t.overlaps(slot, std::int64_t{slot} + size)) {
            return Facts();
          }
        }
      }
    }
    std::erase_if(f.reach, [](const BaseReach& r) { return r.reach.empty(); });
    for (BaseReach& r : f.reach) r.reach.settle();
    return f;
  }

  // A component's members, numbered from 0 in the order of `parts`, and the callers of each
  // inside the component: whom a change of its facts or decision concerns (callers in other
  // components are solved after it). Built per component, so that its size is all it costs.
  struct Members {
    const std::uint32_t* node = nullptr;
    std::uint32_t count = 0;
    std::vector<std::vector<std::uint32_t>> callers;
  };
  Members members_of(const Components& parts, std::uint32_t k) const {
    Members c{parts.nodes.data() + parts.first[k], parts.first[k + 1] - parts.first[k], {}};
    c.callers.resize(c.count);
    std::unordered_map<std::uint32_t, std::uint32_t> number;
    if (c.count > 1) {
      for (std::uint32_t m = 0; m < c.count; ++m) number.emplace(c.node[m], m);
    }
    for (std::uint32_t m = 0; m < c.count; ++m) {
      for (const FrameCall& call : summaries_[c.node[m]].calls) {
        const std::uint32_t j = node(call.callee);
        if (j == kNone || parts.component[j] != k) continue;
        std::vector<std::uint32_t>& callers = c.callers[c.count == 1 ? 0 : number.at(j)];
        if (callers.empty() || callers.back() != m) callers.push_back(m);
      }
    }
    return c;
  }

  // Each member is recomputed when one of its callees' facts changed. Descending from the
  // optimistic start, `tracked` and `preserved` only shrink and the reaches only grow, and a
  // reach that has grown kMaxRounds / 2 times is widened to anywhere, so this settles; the cap
  // below only guards against a fault in that argument.
  void solve_facts(const Components& parts, std::uint32_t k) {
    const Members c = members_of(parts, k);
    Worklist work(c.count);
    for (std::uint32_t m = c.count; m-- > 0;) {  // optimistic start: each keeps its own promises
      const FrameSummary& s = summaries_[c.node[m]];
      facts_[c.node[m]] = s.tracked ? Facts{true, s.intact_at_returns, s.reach} : Facts();
      work.push(m);
    }
    std::vector<std::uint8_t> grown(c.count, 0);  // how often each member's reach grew, up to kMaxRounds / 2
    std::uint64_t budget = std::uint64_t{c.count} * (kEntryRegisters + 4 * kMaxRounds);
    while (!work.empty()) {
      const std::uint32_t m = work.pop();
      const std::uint32_t i = c.node[m];
      Facts f = recompute(i);
      if (f == facts_[i]) continue;
      const bool grew = f.tracked && facts_[i].tracked && !(f.reach == facts_[i].reach);
      if (grew && grown[m] < kMaxRounds / 2) ++grown[m];
      if (grew && grown[m] == kMaxRounds / 2) {
        // A reach that keeps growing (a call handing on a pointer a little further each time)
        // reaches anywhere.
        for (BaseReach& r : f.reach) {
          if (!(r.reach == reach_of(facts_[i].reach, r.base))) {
            r.reach.anywhere = true;
            r.reach.settle();
          }
        }
      }
      facts_[i] = std::move(f);
      if (budget-- == 0) {  // no way to settle: give the component up
        for (std::uint32_t n = 0; n < c.count; ++n) facts_[c.node[n]] = Facts();
        return;
      }
      for (const std::uint32_t caller : c.callers[m]) work.push(caller);
    }
  }

  // --- Decisions --------------------------------------------------------------------------------

  // The entry values function i could drop if its callees let it: what it preserves and uses for
  // nothing else, saved only where no one else looks, copied only where no one reads.
  EntrySet candidates(std::uint32_t i) const {
    const FrameSummary& s = summaries_[i];
    const Facts& f = facts_[i];
    if (!f.tracked) return {};
    EntrySet c = f.preserved & ~s.used & s.role_mentions;
    c.reset(1);
    // What its own calls and helpers write in CPUState does not keep the caller's value there;
    // for LR that only matters to a caller reading it after the return.
    EntrySet written = s.runtime_writes;
    if (!input_.returns(s.entry).test(kEntryLr)) written.reset(kEntryLr);
    c &= ~written;
    Intervals touched;  // by calls; at a tail call the frame is done with
    for (const FrameCall& call : s.calls) {
      if (!call.tail) {
        const Intervals t = touched_by(call);
        touched.all = touched.all || t.all;
        touched.spans.insert(touched.spans.end(), t.spans.begin(), t.spans.end());
      }
      const EntrySet read = node(call.callee) == kNone ? EntrySet().set() : input_.reads(call.callee);
      for (const EntryCopy& copy : call.copies) {
        if (read.test(copy.reg)) c &= ~copy.values;
      }
    }
    const EntrySet read_after = input_.returns(s.entry);
    for (const EntryCopy& copy : s.return_copies) {
      if (read_after.test(copy.reg)) c &= ~copy.values;
    }
    for (const SaveSlot& save : s.saves) {
      if (s.frame_escapes || touched.overlaps(save.offset, std::int64_t{save.offset} + save.size)) c &= ~save.values;
    }
    return c;
  }

  // The slot groups of function i that live in host locals.
  std::vector<SlotGroup> locals(std::uint32_t i) const {
    const FrameSummary& s = summaries_[i];
    std::vector<SlotGroup> out;
    if (!facts_[i].tracked || s.frame_escapes) return out;
    Intervals touched;
    for (const FrameCall& call : s.calls) {
      if (call.tail) continue;
      const Intervals t = touched_by(call);
      if (t.all) return out;
      touched.spans.insert(touched.spans.end(), t.spans.begin(), t.spans.end());
    }
    for (const SlotGroup& g : s.groups) {
      if (g.local && !touched.overlaps(g.offset, std::int64_t{g.offset} + g.size)) out.push_back(g);
    }
    return out;
  }

  static EntrySet cr_fields() {
    EntrySet s;
    for (std::size_t f = 0; f < 8; ++f) s.set(kEntryCr + f);
    return s;
  }

  // One round for function i: what it drops, and what it is transparent to.
  bool decide(std::uint32_t i) {
    const FrameSummary& s = summaries_[i];
    EntrySet callees = EntrySet().set();  // what every callee is transparent to
    for (const FrameCall& c : s.calls) {
      const std::uint32_t j = node(c.callee);
      callees &= j == kNone ? EntrySet() : transparent_[j];
    }
    FrameDecision d;
    d.tracked = facts_[i].tracked;
    d.preserved = facts_[i].preserved;
    d.elided = decisions_[i].elided & callees;
    // CR fields go with their image: all the restored ones, or none.
    const EntrySet restored = s.cr_restored;
    d.drop_cr_image = restored.any() && !s.cr_image_used && (restored & ~d.elided).none();
    if (!d.drop_cr_image) d.elided &= ~cr_fields();
    EntrySet named = s.mentions | s.role_mentions;
    if (d.drop_cr_image) named = s.mentions | (s.role_mentions & ~cr_fields());
    const EntrySet transparent = d.elided | (~named & callees);
    d.locals = std::move(decisions_[i].locals);
    const bool changed = !(transparent == transparent_[i]) || !(d.elided == decisions_[i].elided) ||
                         d.drop_cr_image != decisions_[i].drop_cr_image || d.tracked != decisions_[i].tracked;
    transparent_[i] = transparent;
    decisions_[i] = d;
    return changed;
  }

  void solve_decisions(const Components& parts, std::uint32_t k) {
    const Members c = members_of(parts, k);
    Worklist work(c.count);
    for (std::uint32_t m = c.count; m-- > 0;) {
      const std::uint32_t i = c.node[m];
      // What it could drop starts as its elided set; each decision keeps what its callees
      // still let it drop, and they only ever let it drop less.
      decisions_[i].elided = candidates(i);
      decisions_[i].locals = locals(i);
      // Optimistic start inside the component: each is transparent to what it could drop and to
      // what it does not name.
      const FrameSummary& s = summaries_[i];
      transparent_[i] = decisions_[i].elided | ~(s.mentions | s.role_mentions);
      work.push(m);
    }
    // Then each member decides again whenever a callee's transparency shrank.
    while (!work.empty()) {
      const std::uint32_t m = work.pop();
      if (decide(c.node[m])) {
        for (const std::uint32_t caller : c.callers[m]) work.push(caller);
      }
    }
  }

  const std::vector<FrameSummary>& summaries_;
  const FrameJoinInput& input_;
  ir::EntryIndex index_;
  std::vector<std::uint32_t> node_of_;
  std::vector<Facts> facts_;
  std::vector<FrameDecision> decisions_;
  std::vector<EntrySet> transparent_;
};

}  // namespace

std::vector<FrameDecision> join_frames(const std::vector<FrameSummary>& summaries, const FrameJoinInput& input) {
  return Join(summaries, input).run();
}

}  // namespace tessel::analysis
