#pragma once
// Helpers for the dialog tests: an event recorder, window messages and a skin cache fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dxut/dxut_gui.h"

namespace qv::dialog_test {

struct Event {
  UINT event;
  int id;
  bool operator==(const Event& o) const { return event == o.event && id == o.id; }
};

inline void PrintTo(const Event& e, std::ostream* os) { *os << "{0x" << std::hex << e.event << std::dec << ", " << e.id << "}"; }

// Records every event a dialog's callback receives.
struct EventLog {
  std::vector<Event> events;

  static void Callback(UINT event, int id, CDXUTControl* control, void* user) {
    auto* log = static_cast<EventLog*>(user);
    EXPECT_NE(control, nullptr);
    if (control) {
      EXPECT_EQ(control->GetID(), id);
    }
    log->events.push_back(Event{event, id});
  }
  void Attach(CDXUTDialog& dialog) { dialog.SetCallback(Callback, this); }
};

inline LPARAM PointLParam(int x, int y) {
  return static_cast<LPARAM>((static_cast<uint32_t>(y) & 0xffff) << 16 | (static_cast<uint32_t>(x) & 0xffff));
}

// A message at window coordinates (x, y).
inline bool Mouse(CDXUTDialog& dialog, UINT message, int x, int y, WPARAM keys = 0) {
  return dialog.MsgProc(nullptr, message, keys, PointLParam(x, y));
}

// Press and release at one point; true when both were consumed.
inline bool Click(CDXUTDialog& dialog, int x, int y) {
  const bool down = Mouse(dialog, WM_LBUTTONDOWN, x, y, MK_LBUTTON);
  const bool up = Mouse(dialog, WM_LBUTTONUP, x, y);
  return down && up;
}

inline bool Key(CDXUTDialog& dialog, int vk) { return dialog.MsgProc(nullptr, WM_KEYDOWN, static_cast<WPARAM>(vk), 0); }

inline void Type(CDXUTDialog& dialog, const std::u16string& text) {
  for (char16_t c : text) dialog.MsgProc(nullptr, WM_CHAR, c, 0);
}

inline std::u16string Text(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

// A texture cache that knows one skin name; textures are supplied by the test.
class FakeSkinCache : public DialogSkinCache {
 public:
  std::u16string skinBaseName = u"DXUTCONTROLS";
  int skinIndex = 3;
  IDirect3DTexture9* systemTexture = nullptr;
  IDirect3DTexture9* deviceTexture = nullptr;
  std::vector<std::u16string> lookups;
  int deviceTextureCalls = 0;

  int FindTexture(const char16_t* fileName) override {
    lookups.push_back(fileName);
    // The base name, upper-cased, as the real cache compares.
    std::u16string name(fileName);
    const size_t slash = name.find_last_of(u"\\/");
    if (slash != std::u16string::npos) name = name.substr(slash + 1);
    const size_t dot = name.find_last_of(u'.');
    if (dot != std::u16string::npos) name = name.substr(0, dot);
    for (char16_t& c : name) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    }
    return name == skinBaseName ? skinIndex : -1;
  }
  IDirect3DTexture9* GetSystemTexture(IDirect3DDevice9*, int index) override {
    return index == skinIndex ? systemTexture : nullptr;
  }
  IDirect3DTexture9* GetDeviceTexture(IDirect3DDevice9*, int index) override {
    ++deviceTextureCalls;
    return index == skinIndex ? deviceTexture : nullptr;
  }
};

// Points the dialogs at one fake cache (or none) for the lifetime of the object.
class SkinCacheScope {
 public:
  explicit SkinCacheScope(DialogSkinCache* cache) {
    s_cache = cache;
    SetDialogSkinCacheGetter(cache ? Get : nullptr);
  }
  ~SkinCacheScope() {
    s_cache = nullptr;
    SetDialogSkinCacheGetter(nullptr);
  }
  SkinCacheScope(const SkinCacheScope&) = delete;
  SkinCacheScope& operator=(const SkinCacheScope&) = delete;

 private:
  static DialogSkinCache* Get() { return s_cache; }
  static inline DialogSkinCache* s_cache = nullptr;
};

}  // namespace qv::dialog_test
