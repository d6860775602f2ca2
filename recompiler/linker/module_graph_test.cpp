#include "linker/module_graph.h"

#include <gtest/gtest.h>

namespace tessel::linker {
namespace {

using Names = std::vector<std::string>;

ModuleGraph graph_of(std::vector<std::pair<std::string, std::string>> edges) {
  ModuleGraph g;
  for (auto& [from, to] : edges) g.add_dependency(from, to);
  return g;
}

TEST(ModuleGraph, EdgesAreKeptOnceInImportOrder) {
  ModuleGraph g = graph_of({{"A", "B"}, {"A", "C"}, {"A", "B"}, {"B", "D"}});
  EXPECT_EQ(g.find("A")->dependencies, (Names{"B", "C"}));
  EXPECT_EQ(g.find("B")->dependencies, Names{"D"});
  EXPECT_EQ(g.find("nobody"), nullptr);
  ASSERT_EQ(g.nodes.size(), 4u);
}

TEST(ModuleGraph, AddingALibraryKeepsTheNodesPlaceAndEdges) {
  ModuleGraph g = graph_of({{"game", "coreinit"}, {"game", "gx2"}});
  auto library = std::make_shared<rpl::RplModule>();
  library->name = "coreinit";
  g.add_module(library);
  g.add_module(std::shared_ptr<const rpl::RplModule>());  // ignored
  ASSERT_EQ(g.nodes.size(), 3u);
  EXPECT_EQ(g.nodes[1].name, "coreinit");
  EXPECT_EQ(g.nodes[1].module, library);
  EXPECT_EQ(g.nodes[0].dependencies, (Names{"coreinit", "gx2"}));
}

}  // namespace
}  // namespace tessel::linker
