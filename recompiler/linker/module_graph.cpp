#include "linker/module_graph.h"

#include <algorithm>

namespace tessel::linker {

namespace {

void append_unique(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

ModuleNode* ModuleGraph::find(const std::string& name) {
  auto it = std::find_if(nodes.begin(), nodes.end(), [&](const ModuleNode& n) { return n.name == name; });
  return it == nodes.end() ? nullptr : &*it;
}

const ModuleNode* ModuleGraph::find(const std::string& name) const {
  return const_cast<ModuleGraph*>(this)->find(name);
}

void ModuleGraph::add_module(const std::string& name) {
  if (!find(name)) nodes.push_back({name, nullptr, {}});
}

void ModuleGraph::add_module(std::shared_ptr<const rpl::RplModule> module) {
  if (!module) return;
  if (ModuleNode* node = find(module->name)) {
    node->module = std::move(module);
    return;
  }
  std::string name = module->name;
  nodes.push_back({std::move(name), std::move(module), {}});
}

void ModuleGraph::add_dependency(const std::string& from, const std::string& to) {
  add_module(from);
  add_module(to);
  append_unique(find(from)->dependencies, to);
}

}  // namespace tessel::linker
