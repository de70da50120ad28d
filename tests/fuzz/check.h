// An invariant of a fuzz target: one that does not hold names its line and
// stops the run, so that libFuzzer keeps the input as a finding.
#pragma once
#include <cstdio>
#include <cstdlib>

#define Check(ok)                                                                         \
  do {                                                                                    \
    if (!(ok)) {                                                                          \
      std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #ok);    \
      std::abort();                                                                       \
    }                                                                                     \
  } while (0)
