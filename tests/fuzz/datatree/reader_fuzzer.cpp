// libFuzzer target: the tagged data reader over arbitrary file images and
// arbitrary lookup scripts (see reader_script.h for the input layout).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/datatree/reader_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string why;
  if (!datatree_fuzz::RunReaderScript(data, size, &why)) {
    std::fprintf(stderr, "reader contract broken: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
