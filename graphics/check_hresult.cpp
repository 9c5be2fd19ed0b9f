/*
 * Turns a failed device result into a warning in the message ring. It uses one of three fixed
 * wordings when the code matches and the library's symbolic name otherwise.
 */
#include "graphics/check_hresult.h"

#include "foundation/message_ring.h"
#include "foundation/shared_string.h"
#include "platform/d3d9/dxerr9.h"

namespace {

// Three results get wordings of our own; every other takes its symbolic name.
struct OwnText {
  uint32_t result;
  const char* text;
};
constexpr OwnText kOwnTexts[] = {
    {0x8876086Cu, "The method call is invalid. For example, a method's parameter may have an invalid value. "},
    {0x8876017Cu, "Direct3D does not have enough display memory to perform the operation. "},
    {0x8876086Au, "This device does not support the queried technique. "},
};

}  // namespace

bool CheckHResult(HRESULT result) {
  if (result == 0) return false;
  SharedString text;
  for (const OwnText& own : kOwnTexts) {
    // Compared as unsigned because the table holds the codes as uint32_t.
    if (static_cast<uint32_t>(result) == own.result) {
      text = SharedString(own.text);
      break;
    }
  }
  // Still empty means no fixed wording matched.
  if (text.IsEmpty()) text = SharedString(DXGetErrorString9W(result));
  MessageRing::Instance().Push(text, MessageRing::kCodeWarning);
  return true;
}
