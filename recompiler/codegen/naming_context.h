// Turns guest addresses and guest symbol names into C++ identifiers for the generated code:
// functions, data arrays and block labels. Every identifier carries the executable module's
// name as a prefix so that the generated code of two modules can be linked together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessel::codegen {

class NamingContext {
 public:
  // The module name becomes the prefix as it is, without sanitising.
  explicit NamingContext(std::string module_name);

  // Every character that is not an ASCII letter, digit or '_' becomes '_'; a leading digit
  // gets a '_' in front.
  static std::string sanitize(std::string_view text);

  // The prefix of a module's generated names and files, from the stem of its file name. A stem
  // that is an identifier already is kept as it is. Any other stem keeps its runs of ASCII
  // letters and digits joined by single '_' ("drc-region-free" gives "drc_region_free"), with
  // "module_" in front when it would start with a digit ("00_mocha" gives "module_00_mocha");
  // "module" when nothing is left. The result is never reserved for the implementation: no
  // leading '_', no "__".
  static std::string module_identifier(std::string_view stem);

  // The first name handed out for an entry is final, whatever hint later callers pass. The
  // reference stays valid as long as the context.
  const std::string& function_name(std::uint32_t address, std::string_view hint) const;
  std::string data_name(std::uint32_t address, std::string_view hint) const;
  static std::string block_label(std::uint32_t entry, std::uint32_t address);

  // Hooks for forcing names; the pipeline itself never calls them.
  void set_name(std::uint32_t address, std::string name);
  bool is_name_used(std::string_view name) const { return by_text_[text_slot(name)] != 0; }
  // Room for this many function names, handed out without rehashing.
  void reserve(std::size_t functions) { rehash(functions); }

  const std::string& prefix() const { return prefix_; }

 private:
  // The name already handed out (or forced) for an entry, nullptr when there is none yet.
  const std::string* given_function_name(std::uint32_t address) const;
  // The slot of the name handed out for `address` (by_address_) or spelled `name` (by_text_):
  // where it is, or the free slot where it would go.
  std::size_t address_slot(std::uint32_t address) const;
  std::size_t text_slot(std::string_view name) const;
  void add_name(std::uint32_t address, std::string name) const;
  void rehash(std::size_t names) const;  // room in the tables for this many names

  std::string prefix_;
  std::unordered_map<std::uint32_t, std::string> overrides_;
  // Caches filled by the logically read-only lookups: every name handed out, in order, with its
  // entry, and two open-addressed tables of 1 + their numbers (0: a free slot), by entry and
  // by text. A game has hundreds of thousands of functions; a node per name in two hash tables
  // made naming them, and freeing the names, take longer than the header they go into.
  mutable std::deque<std::string> names_;  // a deque: handed-out references stay valid
  mutable std::vector<std::uint32_t> addresses_;
  mutable std::vector<std::uint32_t> by_address_;
  mutable std::vector<std::uint32_t> by_text_;
};

}  // namespace tessel::codegen
