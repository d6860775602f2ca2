// Turns guest addresses and guest symbol names into C++ identifiers for the generated code:
// functions, data arrays and block labels. Every identifier carries the executable module's
// name as a prefix so that the generated code of two modules can be linked together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tessel::codegen {

class NamingContext {
 public:
  // The module name becomes the prefix as it is, without sanitising.
  explicit NamingContext(std::string module_name);
  // A copy's set of used names views the copy's own names.
  NamingContext(const NamingContext& other);
  NamingContext& operator=(const NamingContext& other);
  NamingContext(NamingContext&&) noexcept = default;
  NamingContext& operator=(NamingContext&&) noexcept = default;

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
  bool is_name_used(std::string_view name) const { return used_.count(name) != 0; }
  // Room for this many function names, handed out without rehashing.
  void reserve(std::size_t functions);

  const std::string& prefix() const { return prefix_; }

 private:
  // The name already handed out (or forced) for an entry, nullptr when there is none yet.
  const std::string* given_function_name(std::uint32_t address) const;

  std::string prefix_;
  std::unordered_map<std::uint32_t, std::string> overrides_;
  // Caches filled by the logically read-only lookups.
  mutable std::unordered_map<std::uint32_t, std::string> assigned_;
  mutable std::unordered_set<std::string_view> used_;  // views of assigned_'s names
};

}  // namespace tessel::codegen
