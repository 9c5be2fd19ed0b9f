#pragma once
#include <cstdint>

#include "foundation/shared_string.h"

namespace qv {

// What the demonstration script needs from the GUI: control texts by id and
// the caption flag. The GUI manager supplies it (through a small adapter, as
// it already derives from its device-object base); callers may pass null,
// and then nothing is shown and nothing is read.
//
// Controls used: 149 the caption, 150 the caption editor's text, 151 its
// display time, 152 its blank time.
class CinematicGui {
 public:
  static constexpr int32_t kCaptionControl = 149;
  static constexpr int32_t kEditTextControl = 150;
  static constexpr int32_t kEditDisplayTimeControl = 151;
  static constexpr int32_t kEditBlankTimeControl = 152;

  virtual ~CinematicGui() = default;

  // Every control of that id shows the text.
  virtual void SetControlText(int32_t id, const SharedString& text) = 0;
  // The text of the first control of that id; empty when there is none.
  virtual SharedString GetControlText(int32_t id) = 0;
  // Set while a caption is on screen, cleared while none is.
  virtual void SetCaptionFlag(bool shown) = 0;
};

}  // namespace qv
