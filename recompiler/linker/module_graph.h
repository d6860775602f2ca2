// Which modules exist by name, which have a loaded library, and which imports from which.
// Lookups compare whole names; the graph holds a handful of modules, so they are linear.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rpl/rpl_loader.h"

namespace tessel::linker {

struct ModuleNode {
  std::string name;
  std::shared_ptr<const rpl::RplModule> module;  // empty for a module known only by name
  std::vector<std::string> dependencies;         // modules this one imports from
};

class ModuleGraph {
 public:
  ModuleNode* find(const std::string& name);
  const ModuleNode* find(const std::string& name) const;

  void add_module(const std::string& name);
  // A library replaces the module of an existing node of its name (edges stay).
  void add_module(std::shared_ptr<const rpl::RplModule> module);
  void add_dependency(const std::string& from, const std::string& to);

  std::vector<ModuleNode> nodes;
};

}  // namespace tessel::linker
