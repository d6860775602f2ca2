// The strongly connected components of a directed graph, for summaries solved over a call graph:
// each component is solved once all the components it reaches are, and iterates only inside
// itself, so the cost stays near linear however many edges close cycles.
#pragma once

#include <cstdint>
#include <vector>

namespace tessel::analysis {

// A graph of nodes 0..n-1 in compressed rows: the successors of node i are
// targets[first[i]] .. targets[first[i + 1] - 1]. first has n + 1 elements.
struct Graph {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> targets;

  std::size_t size() const { return first.empty() ? 0 : first.size() - 1; }
};

// Components in an order where every component comes after all those it reaches (successors
// first): members of component k are nodes[first[k]] .. nodes[first[k + 1] - 1], and
// component[i] is node i's component.
struct Components {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> nodes;
  std::vector<std::uint32_t> component;

  std::size_t size() const { return first.empty() ? 0 : first.size() - 1; }
};

// Tarjan's algorithm with an explicit stack: linear in nodes and edges, and no recursion however
// long a chain of calls is.
Components strong_components(const Graph& graph);

// Nodes whose summaries changed and have yet to hand that on to the nodes that depend on them:
// a stack, each node on it at most once.
class Worklist {
 public:
  explicit Worklist(std::size_t n) : queued_(n, false) {}
  bool empty() const { return work_.empty(); }
  void push(std::uint32_t i) {
    if (queued_[i]) return;
    queued_[i] = true;
    work_.push_back(i);
  }
  std::uint32_t pop() {
    const std::uint32_t i = work_.back();
    work_.pop_back();
    queued_[i] = false;
    return i;
  }

 private:
  std::vector<bool> queued_;
  std::vector<std::uint32_t> work_;
};

}  // namespace tessel::analysis
