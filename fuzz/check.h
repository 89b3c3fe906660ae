#pragma once

#include <cstdio>
#include <cstdlib>

// Stops the fuzzer with a message when a promised property does not hold.
inline void check(bool condition, const char* property) {
  if (!condition) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
  }
}
