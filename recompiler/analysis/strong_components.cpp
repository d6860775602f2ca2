/*
 * Finds the strongly connected components of a graph by Tarjan's method, using an explicit stack
 * of frames in place of recursion. Each frame holds a node and the index of the next edge to
 * follow. order holds each node's visit number, and low holds the smallest visit number the node
 * reaches that is still on the node stack. When a node finishes with low equal to its own number,
 * the nodes from it upward on the stack are popped as one component, so components close
 * successors first.
 */
#include "analysis/strong_components.h"

namespace tessel::analysis {

Components strong_components(const Graph& graph) {
  const std::size_t n = graph.size();
  constexpr std::uint32_t kUnvisited = UINT32_MAX;
  std::vector<std::uint32_t> order(n, kUnvisited);  // visit number
  std::vector<std::uint32_t> low(n, 0);
  std::vector<bool> on_stack(n, false);
  std::vector<std::uint32_t> stack;  // nodes of components not yet closed
  struct Frame {
    std::uint32_t node;
    std::uint32_t edge;  // the next edge of node to follow
  };
  std::vector<Frame> frames;
  Components out;
  out.component.assign(n, 0);
  // The leading 0 lets component k span first[k] to first[k + 1] - 1, and first.size() - 1 is the
  // number of components closed so far.
  out.first.push_back(0);
  std::uint32_t visited = 0;

  for (std::uint32_t root = 0; root < n; ++root) {
    if (order[root] != kUnvisited) continue;
    frames.push_back({root, graph.first[root]});
    order[root] = low[root] = visited++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!frames.empty()) {
      // This reference may dangle after the push_back on frames below, so it is only used before
      // that call.
      Frame& frame = frames.back();
      const std::uint32_t v = frame.node;
      if (frame.edge < graph.first[v + 1]) {
        const std::uint32_t w = graph.targets[frame.edge++];
        if (order[w] == kUnvisited) {
          order[w] = low[w] = visited++;
          stack.push_back(w);
          on_stack[w] = true;
          frames.push_back({w, graph.first[w]});
        } else if (on_stack[w] && order[w] < low[v]) {
          low[v] = order[w];
        }
        continue;
      }
      frames.pop_back();
      // A finished node passes its low to its parent frame, the step a recursive call would take
      // on return.
      if (!frames.empty() && low[v] < low[frames.back().node]) low[frames.back().node] = low[v];
      if (low[v] != order[v]) continue;
      // v roots a component: everything above it on the stack.
      const auto k = static_cast<std::uint32_t>(out.first.size() - 1);
      std::uint32_t w;
      do {
        w = stack.back();
        stack.pop_back();
        on_stack[w] = false;
        out.component[w] = k;
        out.nodes.push_back(w);
      } while (w != v);
      out.first.push_back(static_cast<std::uint32_t>(out.nodes.size()));
    }
  }
  return out;
}

}  // namespace tessel::analysis
