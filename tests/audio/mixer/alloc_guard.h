// Replaces the global operator new and delete for the test program, and (through the linker's --wrap,
// see render_guard.cmake) the C allocation, locking and file functions that the program's own code
// calls: while armed, every allocation, release, lock, wait or read and write is counted as a violation
// of the render path's rules; allocations can also be made to fail.
#pragma once

namespace alloc_guard {

void Arm();
// Stops counting; returns the violations seen since Arm.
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
