// Every failing setup step throws a runtime error whose message the user reads; this is the one
// way steps raise it.
#pragma once

#include <stdexcept>
#include <string>

namespace vtr {

inline void require(bool condition, const std::string& message) {
  if (!condition) throw std::runtime_error(message);
}

}  // namespace vtr
