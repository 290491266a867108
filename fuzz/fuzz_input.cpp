/*
 * Prints the failed property to stderr, then aborts the process.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace orv::fuzz {

void Fail(const char* what) {
  fprintf(stderr, "fuzz check failed: %s\n", what);
  abort();
}

}  // namespace orv::fuzz
