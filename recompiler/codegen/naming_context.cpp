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

NamingContext::NamingContext(std::string module_name) : prefix_(std::move(module_name)) {
  overrides_.max_load_factor(1.0f);
  assigned_.max_load_factor(1.0f);
}

NamingContext::NamingContext(const NamingContext& other)
    : prefix_(other.prefix_), overrides_(other.overrides_), assigned_(other.assigned_) {
  used_.reserve(assigned_.size());
  for (const auto& [address, name] : assigned_) used_.insert(name);
}

NamingContext& NamingContext::operator=(const NamingContext& other) {
  if (this != &other) *this = NamingContext(other);
  return *this;
}

std::string NamingContext::sanitize(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (const char c : text) {
    const bool keep = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    out.push_back(keep ? c : '_');
  }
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
    if (gap && !out.empty()) out.push_back('_');
    gap = false;
    out.push_back(c);
  }
  if (out.empty()) return "module";
  return is_digit(out.front()) ? "module_" + out : out;
}

const std::string* NamingContext::given_function_name(std::uint32_t address) const {
  if (const auto it = overrides_.find(address); it != overrides_.end()) return &it->second;
  if (const auto it = assigned_.find(address); it != assigned_.end()) return &it->second;
  return nullptr;
}

const std::string& NamingContext::function_name(std::uint32_t address, std::string_view hint) const {
  if (const std::string* given = given_function_name(address)) return *given;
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
  const std::string& given = assigned_.emplace(address, std::move(name)).first->second;
  used_.insert(given);
  return given;
}

std::string NamingContext::data_name(std::uint32_t address, std::string_view hint) const {
  if (const auto it = overrides_.find(address); it != overrides_.end()) return it->second;
  return hint.empty() ? with_address(prefix_, "_data_", address) : prefix_ + "_" + sanitize(hint);
}

std::string NamingContext::block_label(std::uint32_t /*entry*/, std::uint32_t address) {
  return "L_" + upper_hex8(address);
}

void NamingContext::set_name(std::uint32_t address, std::string name) { overrides_[address] = std::move(name); }

void NamingContext::reserve(std::size_t functions) {
  assigned_.reserve(functions);
  used_.reserve(functions);
}

}  // namespace tessel::codegen
