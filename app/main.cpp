// Start-up of the studio. Until the studio screen exists the program reports what is built.
#include <cstdio>

#include "resources/strings.h"

int main() {
  std::printf("Plivex Studio: the studio screen is not built yet; the string table holds %zu texts.\n",
              StringTableSize());
  return 0;
}
