// Editing the demonstration script inside the program: camera keys captured
// from the live camera, caption texts through the three editor controls.
#include "app/cinematic_data.h"

namespace {

// Defaults for a text inserted by AddText: shown 5 s, then 1 s blank.
const char* const kNewTextBlock = "<New Text Block>";
constexpr double kNewTextDisplay = 5.0;
constexpr double kNewTextBlank = 1.0;
// Shown in the text control while the editor sits at the list-start position; the second one when
// the list is empty.
const char* const kListStartMessage = "<Start of List - Use Add to Insert a New Starting Text Block>";
const char* const kEmptyListMessage = "<Empty Text List - Use Add to Add a Text Block>";

}  // namespace

// ---- Camera keys ----

void CinematicData::MoveCameraToKey(CameraMotion& cam, int32_t i) const { cam.CopyTargets(m_Path.m_Keys[i]); }

void CinematicData::CaptureKey(const CameraMotion& cam) {
  CameraKeyList& keys = m_Path.m_Keys;
  const int32_t count = keys.Count();
  const int32_t current = m_Path.m_nCurrentKey;
  // Example with 3 keys: current 0 inserts at 1; current 2 (the last) or -1 appends at 3.
  const int32_t at = (current >= 0 && current < count - 1) ? current + 1 : count;
  if (keys.Insert(at, cam)) {
    m_Path.m_nCurrentKey = at;
  } else {
    // With the list emptied this sets current to -1.
    m_Path.m_nCurrentKey = keys.Count() - 1;  // a failed allocation emptied the list
  }
}

void CinematicData::ModifyKey(CameraMotion& cam) {
  const int32_t current = m_Path.m_nCurrentKey;
  if (!IsValidKey(current)) return;
  // The key is stored, then cam takes the key's targets back through MoveCameraToKey.
  m_Path.m_Keys[current] = cam;
  MoveCameraToKey(cam, current);
}

void CinematicData::DeleteKey(CameraMotion& cam) {
  int32_t current = m_Path.m_nCurrentKey;
  if (!IsValidKey(current)) return;
  m_Path.m_Keys.Erase(current);
  // Example: deleting key 2 of 3 makes key 1 current; deleting the only key leaves -1 and the
  // camera is not moved.
  if (current >= m_Path.m_Keys.Count()) current = m_Path.m_Keys.Count() - 1;
  m_Path.m_nCurrentKey = current;
  if (IsValidKey(current)) MoveCameraToKey(cam, current);
}

bool CinematicData::FirstKey(CameraMotion& cam) {
  if (m_Path.m_Keys.Count() == 0) {
    m_Path.m_nCurrentKey = -1;
    return false;
  }
  m_Path.m_nCurrentKey = 0;
  MoveCameraToKey(cam, 0);
  return true;
}

bool CinematicData::LastKey(CameraMotion& cam) {
  const int32_t count = m_Path.m_Keys.Count();
  if (count == 0) {
    m_Path.m_nCurrentKey = -1;
    return false;
  }
  m_Path.m_nCurrentKey = count - 1;
  MoveCameraToKey(cam, count - 1);
  return true;
}

bool CinematicData::NextKey(CameraMotion& cam) {
  const int32_t count = m_Path.m_Keys.Count();
  if (count == 0) {
    m_Path.m_nCurrentKey = -1;
    return false;
  }
  const int32_t current = m_Path.m_nCurrentKey;
  // An index of -1 or one past the end also goes to 0.
  m_Path.m_nCurrentKey = (current < 0 || current >= count - 1) ? 0 : current + 1;
  MoveCameraToKey(cam, m_Path.m_nCurrentKey);
  return true;
}

bool CinematicData::PrevKey(CameraMotion& cam) {
  const int32_t count = m_Path.m_Keys.Count();
  if (count == 0) {
    m_Path.m_nCurrentKey = -1;
    return false;
  }
  const int32_t current = m_Path.m_nCurrentKey;
  // Example with 4 keys: current 0 or -1 goes to 3, current 2 to 1; an index beyond the list also
  // goes to 3.
  m_Path.m_nCurrentKey = (current <= 0 || current > count) ? count - 1 : current - 1;
  MoveCameraToKey(cam, m_Path.m_nCurrentKey);
  return true;
}

// ---- Caption texts ----

void CinematicData::SetTextEditing(bool on, qv::CinematicGui* gui) {
  if (!on) {
    StoreEditedText(gui);
    return;
  }
  // Turning editing on stores nothing; it only resets to the list start.
  m_nCurrentText = -1;
  ShowCurrentText(gui);
}

void CinematicData::AddText(qv::CinematicGui* gui) {
  // The position is taken before the editor's input is stored. Example: current -1 inserts at 0 as
  // the new first text; current 2 of 3 appends at 3.
  int32_t at = m_nCurrentText + 1;
  if (at < 0) at = 0;
  if (at > m_DemoTexts.Count()) at = m_DemoTexts.Count();
  StoreEditedText(gui);
  DemoText text;
  text.Text = kNewTextBlock;
  text.TimeDisplay = kNewTextDisplay;
  text.TimeBlank = kNewTextBlank;
  // A failed insert sends the editor back to the list start.
  m_nCurrentText = m_DemoTexts.Insert(at, text) ? at : -1;
  ShowCurrentText(gui);
}

void CinematicData::DeleteText(qv::CinematicGui* gui) {
  if (!m_DemoTexts.IsValidIndex(m_nCurrentText)) return;
  // The editor's input is not stored first; the deleted text is simply dropped. Deleting the only
  // text leaves -1, and the empty-list message is shown.
  m_DemoTexts.Erase(m_nCurrentText);
  if (m_nCurrentText >= m_DemoTexts.Count()) m_nCurrentText = m_DemoTexts.Count() - 1;
  ShowCurrentText(gui);
}

void CinematicData::FirstText(qv::CinematicGui* gui) {
  if (m_DemoTexts.Count() == 0) return;
  StoreEditedText(gui);
  m_nCurrentText = 0;
  ShowCurrentText(gui);
}

void CinematicData::NextText(qv::CinematicGui* gui) {
  const int32_t count = m_DemoTexts.Count();
  if (count == 0) return;
  StoreEditedText(gui);
  ++m_nCurrentText;
  // Example with 3 texts: 2 steps to -1 (the list start), and -1 to 0.
  if (m_nCurrentText > count - 1 || m_nCurrentText < -1) m_nCurrentText = -1;
  ShowCurrentText(gui);
}

void CinematicData::PrevText(qv::CinematicGui* gui) {
  const int32_t count = m_DemoTexts.Count();
  if (count == 0) return;
  StoreEditedText(gui);
  --m_nCurrentText;
  // Example with 3 texts: 0 steps to -1 and -1 to 2.
  if (m_nCurrentText < -1 || m_nCurrentText >= count) m_nCurrentText = count - 1;
  ShowCurrentText(gui);
}

void CinematicData::StoreEditedText(qv::CinematicGui* gui) {
  // Writes back into the text the controls were last filled for (m_nEditedText), which need not be
  // the current one.
  if (!gui || !m_DemoTexts.IsValidIndex(m_nEditedText)) return;
  DemoText& text = m_DemoTexts[m_nEditedText];
  text.Text = gui->GetControlText(qv::CinematicGui::kEditTextControl);
  text.TimeDisplay = gui->GetControlText(qv::CinematicGui::kEditDisplayTimeControl).ParseDouble();
  text.TimeBlank = gui->GetControlText(qv::CinematicGui::kEditBlankTimeControl).ParseDouble();
}

void CinematicData::ShowCurrentText(qv::CinematicGui* gui) {
  const int32_t i = m_nCurrentText;
  if (i < 0) {
    // The edited index follows even without a GUI, so a later store does not write stale controls
    // into a text.
    m_nEditedText = i;
    if (!gui) return;
    gui->SetControlText(qv::CinematicGui::kEditDisplayTimeControl, SharedString());
    gui->SetControlText(qv::CinematicGui::kEditBlankTimeControl, SharedString());
    gui->SetControlText(qv::CinematicGui::kEditTextControl,
                        m_DemoTexts.Count() > 0 ? kListStartMessage : kEmptyListMessage);
    return;
  }
  // An index past the end leaves the edited index and the controls unchanged.
  if (i >= m_DemoTexts.Count()) return;
  m_nEditedText = i;
  if (!gui) return;
  const DemoText& text = m_DemoTexts[i];
  gui->SetControlText(qv::CinematicGui::kEditTextControl, text.Text);
  gui->SetControlText(qv::CinematicGui::kEditDisplayTimeControl, SharedString(text.TimeDisplay, 0, ' '));
  gui->SetControlText(qv::CinematicGui::kEditBlankTimeControl, SharedString(text.TimeBlank, 0, ' '));
}
