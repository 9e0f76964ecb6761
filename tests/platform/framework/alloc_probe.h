// Records the largest single allocation made while a probe is alive (global operator new is replaced
// in this test program).
#pragma once

#include <cstddef>

class AllocProbe {
 public:
  AllocProbe();
  ~AllocProbe();
  size_t Largest() const;
};
