// Replaces the global operator new and delete for the test program: while armed, every allocation or
// release is counted as a violation of the render path's rules; allocations can also be made to fail.
#pragma once

namespace alloc_guard {

void Arm();
// Stops counting; returns the allocations and releases seen since Arm.
int Disarm();
// While set, operator new throws std::bad_alloc and the nothrow forms return null.
void FailAllocations(bool fail);

// Arms for its lifetime.
class Armed {
 public:
  Armed() { Arm(); }
  ~Armed() {
    if (!disarmed_) Disarm();
  }
  int Violations() {
    disarmed_ = true;
    return Disarm();
  }

 private:
  bool disarmed_ = false;
};

}  // namespace alloc_guard
