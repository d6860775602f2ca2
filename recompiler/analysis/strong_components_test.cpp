#include "analysis/strong_components.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tessel::analysis {
namespace {

Graph graph_of(std::size_t n, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& edges) {
  Graph graph;
  graph.first.assign(n + 1, 0);
  for (const auto& [from, to] : edges) ++graph.first[from + 1];
  for (std::size_t i = 0; i < n; ++i) graph.first[i + 1] += graph.first[i];
  graph.targets.resize(edges.size());
  std::vector<std::uint32_t> next(graph.first.begin(), graph.first.end() - 1);
  for (const auto& [from, to] : edges) graph.targets[next[from]++] = to;
  return graph;
}

// Against reachability by brute force on random graphs, sparse to dense, with self edges and
// repeats: two nodes share a component exactly when each reaches the other, every node is in
// the component it is listed in, and a component comes after every other component it reaches.
TEST(StrongComponents, MatchMutualReachabilityAndComeSuccessorsFirst) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    const std::size_t n = 1 + random() % 40;
    const std::size_t m = random() % (n * (1 + round % 4));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::size_t e = 0; e < m; ++e) edges.emplace_back(random() % n, random() % n);
    const Components parts = strong_components(graph_of(n, edges));

    std::vector<std::vector<bool>> reach(n, std::vector<bool>(n, false));
    for (std::size_t i = 0; i < n; ++i) reach[i][i] = true;
    for (const auto& [from, to] : edges) reach[from][to] = true;
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) reach[i][j] = reach[i][j] || (reach[i][k] && reach[k][j]);

    ASSERT_EQ(parts.nodes.size(), n);
    ASSERT_EQ(parts.first.back(), n);
    for (std::uint32_t k = 0; k < parts.size(); ++k) {
      for (std::uint32_t p = parts.first[k]; p < parts.first[k + 1]; ++p) EXPECT_EQ(parts.component[parts.nodes[p]], k);
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        const bool same = parts.component[i] == parts.component[j];
        EXPECT_EQ(same, reach[i][j] && reach[j][i]) << "round " << round << ": " << i << ", " << j;
        if (!same && reach[i][j]) {
          EXPECT_GT(parts.component[i], parts.component[j]) << i << " reaches " << j;
        }
      }
    }
  }
}

// A chain of calls as long as a large module's, closed into one cycle: no recursion to overflow.
TEST(StrongComponents, LongChainAndLongCycle) {
  const std::uint32_t n = 500000;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t i = 0; i + 1 < n; ++i) edges.emplace_back(i, i + 1);
  const Components chain = strong_components(graph_of(n, edges));
  ASSERT_EQ(chain.size(), n);
  EXPECT_EQ(chain.nodes.front(), n - 1);  // the end of the chain first
  EXPECT_EQ(chain.nodes.back(), 0u);

  edges.emplace_back(n - 1, 0);
  const Components cycle = strong_components(graph_of(n, edges));
  EXPECT_EQ(cycle.size(), 1u);
}

}  // namespace
}  // namespace tessel::analysis
