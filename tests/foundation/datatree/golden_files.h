#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Small tagged data files written out by hand from the layout, byte by byte
// (little-endian u32 fields). Whitespace and "|" in the hex text are ignored.
namespace golden {

inline std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// "BramblethFileFMT", version 1, reserved 0.
#define GOLDEN_SIGNATURE "42 72 61 6d 62 6c 65 74 68 46 69 6c 65 46 4d 54  01000000 00000000 "
#define GOLDEN_NAME_PAD_31 \
  "00000000000000000000000000000000000000000000000000000000000000"  // 31 zero bytes

// The empty tree: 44 bytes, the root record at 28 with both arrays empty at 28.
inline std::vector<uint8_t> EmptyTree() {
  return FromHex(GOLDEN_SIGNATURE "1c000000"          // root at 28
                 "00000000 1c000000 00000000 1c000000"  // @28 root {0, 28, 0, 28}
  );
}

// \A\B = 1.5: 148 bytes.
inline std::vector<uint8_t> NumberAB() {
  return FromHex(GOLDEN_SIGNATURE "84000000"                            // root at 132
                 "00000000 0000f83f"                                    // @28  1.5
                 "42" GOLDEN_NAME_PAD_31 "00000000 1c000000"            // @36  {B, number, 28}
                 "01000000 24000000 00000000 4c000000"                  // @76  A {1, 36, 0, 76}
                 "41" GOLDEN_NAME_PAD_31 "03000000 4c000000"            // @92  {A, table, 76}
                 "01000000 5c000000 00000000 84000000"                  // @132 root {1, 92, 0, 132}
  );
}

// \G = array ["all", 0, 1, 2]: 152 bytes.
inline std::vector<uint8_t> ArrayG() {
  return FromHex(GOLDEN_SIGNATURE "88000000"                            // root at 136
                 "03000000 616c6c00"                                    // @28 string element "all"
                 "00000000 00000000"                                    // @36 0.0
                 "00000000 0000f03f"                                    // @44 1.0
                 "00000000 00000040"                                    // @52 2.0
                 "04000000 01000000 1c000000 00000000 24000000"         // @60 count 4, {1,28} {0,36}
                 "00000000 2c000000 00000000 34000000"                  //     {0,44} {0,52}
                 "47" GOLDEN_NAME_PAD_31 "02000000 3c000000"            // @96 {G, array, 60}
                 "01000000 60000000 00000000 88000000"                  // @136 root {1, 96, 0, 136}
  );
}

// \{1} = blob "xyz": 63 bytes, with records at odd offsets.
inline std::vector<uint8_t> BlobIndexed1() {
  return FromHex(GOLDEN_SIGNATURE "2f000000"                            // root at 47
                 "03000000 78797a"                                      // @28 size 3, "xyz"
                 "01000000 04000000 1c000000"                           // @35 {1, blob, 28}
                 "00000000 23000000 01000000 23000000"                  // @47 root {0, 35, 1, 35}
  );
}

// \S = "abc": 92 bytes.
inline std::vector<uint8_t> StringS() {
  return FromHex(GOLDEN_SIGNATURE "4c000000"                            // root at 76
                 "03000000 61626300"                                    // @28 count 3, "abc", NUL
                 "53" GOLDEN_NAME_PAD_31 "01000000 1c000000"            // @36 {S, string, 28}
                 "01000000 24000000 00000000 4c000000"                  // @76 root {1, 36, 0, 76}
  );
}

#undef GOLDEN_SIGNATURE
#undef GOLDEN_NAME_PAD_31

}  // namespace golden
