/*
 * Hands out C++ names for guest functions and data, each built from the module prefix and either a
 * sanitised hint or the address in eight upper-case hex digits. Function names are kept in order
 * in `names_` with their addresses in `addresses_`, and found through two open-addressed tables,
 * one by address and one by text, each holding 1 + the name's number. `function_name` checks
 * overrides and earlier names, builds a new name, adds a numeric suffix if that text is taken, and
 * records it through `add_name`, which calls `rehash` to keep both tables at most half full. The
 * lookups are const but fill these mutable caches.
 */
#include "codegen/naming_context.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "codegen/hex_text.h"

namespace tessel::codegen {
namespace {

std::string with_address(const std::string& prefix, const char* kind, std::uint32_t address) {
  return prefix + kind + upper_hex8(address);
}

}  // namespace

NamingContext::NamingContext(std::string module_name)
    : prefix_(std::move(module_name)), by_address_(16, 0), by_text_(16, 0) {
  overrides_.max_load_factor(1.0f);
}

std::string NamingContext::sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (const char c : text) {
    const bool keep = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    out.push_back(keep ? c : '_');
  }
  // "7" becomes "_7"; an empty text stays empty.
  if (!out.empty() && std::isdigit(static_cast<unsigned char>(out.front())) != 0) out.insert(out.begin(), '_');
  return out;
}

std::string NamingContext::module_identifier(std::string_view stem) {
  const auto is_alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  const auto is_digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  const bool identifier = !stem.empty() && !is_digit(stem.front()) &&
                          std::all_of(stem.begin(), stem.end(), [&](char c) { return is_alnum(c) || c == '_'; });
  if (identifier) return std::string(stem);
  std::string out;
  bool gap = false;
  for (const char c : stem) {
    if (!is_alnum(c)) {
      gap = true;
      continue;
    }
    // A '_' goes only between two kept runs, so leading and trailing gaps vanish: "a--b__c-" gives
    // "a_b_c".
    if (gap && !out.empty()) out.push_back('_');
    gap = false;
    out.push_back(c);
  }
  if (out.empty()) return "module";
  return is_digit(out.front()) ? "module_" + out : out;
}

const std::string* NamingContext::given_function_name(std::uint32_t address) const {
  // Overrides are checked first, so a name forced later wins over one already handed out.
  if (const auto it = overrides_.find(address); it != overrides_.end()) return &it->second;
  const std::uint32_t k = by_address_[address_slot(address)];
  return k != 0 ? &names_[k - 1] : nullptr;
}

// Both tables have a power-of-two size and stay at most half full; a probe walks on from the
// key's home slot to the key or a free slot.
std::size_t NamingContext::address_slot(std::uint32_t address) const {
  const std::size_t mask = by_address_.size() - 1;
  // The multiplication spreads addresses that step by 4 over the slots. The probe always ends,
  // because a half-full table keeps a free slot.
  std::size_t slot = (std::size_t{address} * 0x9E3779B97F4A7C15u >> 32) & mask;
  while (by_address_[slot] != 0 && addresses_[by_address_[slot] - 1] != address) slot = (slot + 1) & mask;
  return slot;
}

std::size_t NamingContext::text_slot(std::string_view name) const {
  const std::size_t mask = by_text_.size() - 1;
  std::size_t slot = std::hash<std::string_view>()(name) & mask;
  while (by_text_[slot] != 0 && names_[by_text_[slot] - 1] != name) slot = (slot + 1) & mask;
  return slot;
}

void NamingContext::add_name(std::uint32_t address, std::string name) const {
  names_.push_back(std::move(name));
  addresses_.push_back(address);
  // Sixteen slots already hold eight names; with a ninth, 18 > 16, so `rehash(9)` grows both
  // tables to 32 and inserts the new name with the rest.
  if (2 * names_.size() > by_address_.size()) {
    rehash(names_.size());
  } else {
    by_address_[address_slot(address)] = static_cast<std::uint32_t>(names_.size());
    by_text_[text_slot(names_.back())] = static_cast<std::uint32_t>(names_.size());
  }
}

const std::string& NamingContext::function_name(std::uint32_t address, std::string_view hint) const {
  if (const std::string* given = given_function_name(address)) return *given;
  // With no hint, prefix "M" and address 0x02001000 give "M_fn_02001000".
  std::string name = hint.empty() ? with_address(prefix_, "_fn_", address) : prefix_ + "_" + sanitize(hint);
  // Two entries whose hints sanitise alike ("a.b" and "a_b", or a hint that spells another
  // entry's default name) would define one C++ function twice. The later entry gets the first
  // free "_2", "_3", ... suffix; names that collide with nothing stay unsuffixed.
  if (is_name_used(name)) {
    std::string suffixed;
    for (std::uint32_t n = 2;; ++n) {
      suffixed = name + "_" + std::to_string(n);
      if (!is_name_used(suffixed)) break;
    }
    name = std::move(suffixed);
  }
  add_name(address, std::move(name));
  // Pushing onto a deque leaves earlier elements in place, so this reference survives later names.
  return names_.back();
}

std::string NamingContext::data_name(std::uint32_t address, std::string_view hint) const {
  if (const auto it = overrides_.find(address); it != overrides_.end()) return it->second;
  // Data names are never recorded, so they take no part in the collision check.
  return hint.empty() ? with_address(prefix_, "_data_", address) : prefix_ + "_" + sanitize(hint);
}

std::string NamingContext::block_label(std::uint32_t /*entry*/, std::uint32_t address) {
  return "L_" + upper_hex8(address);
}

void NamingContext::set_name(std::uint32_t address, std::string name) { overrides_[address] = std::move(name); }

void NamingContext::rehash(std::size_t names) const {
  std::size_t slots = by_address_.size();
  while (slots < 2 * std::max(names, names_.size())) slots *= 2;
  // With `reserve(3000)` the size doubles from 16 to 8192, the first size at least 6000.
  if (slots == by_address_.size() && names_.size() * 2 <= slots) return;
  by_address_.assign(slots, 0);
  by_text_.assign(slots, 0);
  // Every name is reinserted in its original order, so names that probe into the same slots end up
  // in the same order as before.
  for (std::uint32_t k = 0; k < names_.size(); ++k) {
    by_address_[address_slot(addresses_[k])] = k + 1;
    by_text_[text_slot(names_[k])] = k + 1;
  }
}

}  // namespace tessel::codegen
