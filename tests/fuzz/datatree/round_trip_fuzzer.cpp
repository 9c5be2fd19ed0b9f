// libFuzzer target: trees built from the input are saved and read back; every
// value must come back (see round_trip.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/datatree/round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  if (!datatree_fuzz::RunRoundTrip(data, size, &why)) {
    std::fprintf(stderr, "round trip broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
