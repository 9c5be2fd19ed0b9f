// Dialog controls without a device: hit testing, events, radio groups, sliders, edit boxes,
// static texts.
#include <gtest/gtest.h>

#include <string>

#include "platform/dxut/dxut_gui.h"
#include "tests/platform/dxut/dialog_test_support.h"

namespace {

using qv::dialog_test::Click;
using qv::dialog_test::Event;
using qv::dialog_test::EventLog;
using qv::dialog_test::Key;
using qv::dialog_test::Mouse;
using qv::dialog_test::Text;
using qv::dialog_test::Type;

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_.SetLocation(100, 50);
    dialog_.SetSize(300, 400);
    log_.Attach(dialog_);
  }
  // Focus is read through the class, not through a dialog, so it is shared by all dialogs.
  // Clearing it after each test keeps a control focused in one test from receiving keys in the
  // next.
  void TearDown() override { CDXUTDialog::ClearFocus(); }

  CDXUTDialog dialog_;
  EventLog log_;
};

TEST_F(DialogTest, HitTestingUsesDialogCoordinatesAndSkipsStaticsHiddenAndDisabledControls) {
  dialog_.AddStatic(10, u"label", 10, 10, 100, 24);
  dialog_.AddButton(20, u"button", 10, 40, 100, 24);
  dialog_.AddButton(21, u"hidden", 10, 70, 100, 24);
  dialog_.AddButton(22, u"disabled", 10, 100, 100, 24);
  dialog_.GetControl(21)->SetVisible(false);
  dialog_.GetControl(22)->SetEnabled(false);

  // Hit rectangles are half-open. Button 20 at (10, 40), sized 100 x 24, covers x 10..109 and y
  // 40..63. So (109, 63) hits it, while (110, 40) and (10, 64) miss it.
  EXPECT_EQ(dialog_.GetControlAtPoint(POINT{15, 15}), nullptr);  // a static is never hit
  EXPECT_EQ(dialog_.GetControlAtPoint(POINT{10, 40}), dialog_.GetControl(20));
  EXPECT_EQ(dialog_.GetControlAtPoint(POINT{109, 63}), dialog_.GetControl(20));
  EXPECT_EQ(dialog_.GetControlAtPoint(POINT{110, 40}), nullptr);  // right edge is outside
  EXPECT_EQ(dialog_.GetControlAtPoint(POINT{10, 64}), nullptr);
  // (20, 75) lies on hidden button 21 and (20, 105) on disabled button 22. Neither is returned, so
  // these points hit nothing.
  EXPECT_EQ(dialog_.GetControlAtPoint(POINT{20, 75}), nullptr);
  EXPECT_EQ(dialog_.GetControlAtPoint(POINT{20, 105}), nullptr);

  // Window coordinates are offset by the dialog's place.
  EXPECT_TRUE(Click(dialog_, 100 + 20, 50 + 45));
  // Click returns whether the dialog consumed the message. Window (20, 45) is left of and above
  // the dialog's place at (100, 50).
  EXPECT_FALSE(Click(dialog_, 20, 45));            // outside the dialog
  EXPECT_FALSE(Click(dialog_, 100 + 20, 50 + 15));  // on the static
  EXPECT_FALSE(Click(dialog_, 100 + 20, 50 + 75));  // on the hidden button
  EXPECT_FALSE(Click(dialog_, 100 + 20, 50 + 105)); // on the disabled button
  // Only the one accepted click produced an event; none of the refused clicks sent anything.
  EXPECT_EQ(log_.events, (std::vector<Event>{{EVENT_BUTTON_CLICKED, 20}}));
}

TEST_F(DialogTest, ButtonClicksOnReleaseInsideOnly) {
  dialog_.AddButton(5, u"Go", 0, 0, 50, 20);
  // Window (110, 60) is dialog (10, 10), inside the 50 x 20 button at the dialog's origin. The
  // press alone sends nothing; the click is reported on the release.
  EXPECT_TRUE(Mouse(dialog_, WM_LBUTTONDOWN, 110, 60));
  EXPECT_TRUE(log_.events.empty());
  EXPECT_TRUE(Mouse(dialog_, WM_LBUTTONUP, 110, 60));
  ASSERT_EQ(log_.events.size(), 1u);
  // Pressed inside, released outside: the release is consumed but nothing clicks.
  EXPECT_TRUE(Mouse(dialog_, WM_LBUTTONDOWN, 110, 60));
  // Window (400, 300) is dialog (300, 250), well outside the button. The release is still reported
  // as consumed, because the button was pressed.
  EXPECT_TRUE(Mouse(dialog_, WM_LBUTTONUP, 400, 300));
  EXPECT_EQ(log_.events.size(), 1u);
  // A release without a press is not the button's.
  EXPECT_FALSE(Mouse(dialog_, WM_LBUTTONUP, 110, 60));
  EXPECT_EQ(log_.events.size(), 1u);
}

TEST_F(DialogTest, InvisibleDialogTakesNoMessages) {
  dialog_.AddButton(5, u"Go", 0, 0, 50, 20);
  // Hiding the dialog makes it refuse the click, even though the point lies on the button.
  dialog_.SetVisible(false);
  EXPECT_FALSE(Click(dialog_, 110, 60));
  EXPECT_TRUE(log_.events.empty());
}

TEST_F(DialogTest, GetControlReturnsTheFirstMatchOfIdAndKind) {
  // Ids may repeat across controls; GetControl without a kind returns the earliest added control
  // with that id.
  dialog_.AddStatic(10, u"first", 0, 0, 10, 10);
  dialog_.AddStatic(10, u"second", 0, 20, 10, 10);
  dialog_.AddButton(10, u"button", 0, 40, 10, 10);
  ASSERT_NE(dialog_.GetControl(10), nullptr);
  EXPECT_EQ(Text(static_cast<CDXUTStatic*>(dialog_.GetControl(10))->GetText()), u"first");
  // With a kind given, the search skips the two statics and returns the button, which sits at
  // index 2 in insertion order.
  EXPECT_EQ(dialog_.GetControl(10, DXUT_CONTROL_BUTTON), dialog_.GetControlByIndex(2));
  EXPECT_EQ(dialog_.GetControl(10, DXUT_CONTROL_SLIDER), nullptr);
  EXPECT_EQ(dialog_.GetControl(11), nullptr);
  EXPECT_EQ(dialog_.GetControlCount(), 3);
}

TEST_F(DialogTest, CheckBoxTogglesOnClickAndChangesSilentlyFromCode) {
  CDXUTCheckBox* box = nullptr;
  dialog_.AddCheckBox(7, u"Check", 0, 0, 128, 24, false, 0, false, &box);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(box->GetChecked());
  // Window (105, 55) is dialog (5, 5), inside the 128 x 24 box.
  EXPECT_TRUE(Click(dialog_, 105, 55));
  EXPECT_TRUE(box->GetChecked());
  // Window x 205 is dialog x 105. That is beyond the box glyph but still inside the control's
  // 128-pixel width.
  EXPECT_TRUE(Click(dialog_, 105 + 100, 55));  // the caption counts too
  EXPECT_FALSE(box->GetChecked());
  // A change from code flips the state without an event, so the log holds just the two click
  // events.
  box->SetChecked(true);
  EXPECT_TRUE(box->GetChecked());
  EXPECT_EQ(log_.events, (std::vector<Event>{{EVENT_CHECKBOX_CHANGED, 7}, {EVENT_CHECKBOX_CHANGED, 7}}));
}

TEST_F(DialogTest, RadioButtonsClearTheirOwnGroupOnly) {
  // Buttons 1 and 2 share group 3. Button 3 is alone in group 4 and starts checked through the
  // trailing argument.
  dialog_.AddRadioButton(1, 3, u"a", 0, 0, 100, 20);
  dialog_.AddRadioButton(2, 3, u"b", 0, 20, 100, 20);
  dialog_.AddRadioButton(3, 4, u"other group", 0, 40, 100, 20, true);
  auto checked = [&](int id) { return dialog_.GetRadioButton(id)->GetChecked(); };
  EXPECT_FALSE(checked(1));
  EXPECT_FALSE(checked(2));
  EXPECT_TRUE(checked(3));

  // Window (105, 55) is dialog (5, 5), on button 1; window (105, 75) is dialog (5, 25), on button
  // 2.
  EXPECT_TRUE(Click(dialog_, 105, 55));
  EXPECT_TRUE(checked(1));
  EXPECT_TRUE(Click(dialog_, 105, 75));
  EXPECT_FALSE(checked(1));
  EXPECT_TRUE(checked(2));
  EXPECT_TRUE(checked(3));
  EXPECT_EQ(log_.events, (std::vector<Event>{{EVENT_RADIOBUTTON_CHANGED, 1}, {EVENT_RADIOBUTTON_CHANGED, 2}}));

  // From code: the group is cleared, no event.
  dialog_.GetRadioButton(1)->SetChecked(true);
  EXPECT_TRUE(checked(1));
  EXPECT_FALSE(checked(2));
  EXPECT_TRUE(checked(3));
  // With the second argument false, button 1 stays checked, so two buttons of one group can be
  // checked at once.
  dialog_.GetRadioButton(2)->SetChecked(true, false);  // without clearing
  EXPECT_TRUE(checked(1));
  EXPECT_TRUE(checked(2));
  EXPECT_EQ(log_.events.size(), 2u);
}

TEST_F(DialogTest, SliderValuesAreClampedToTheRange) {
  struct Case {
    int min, max, start, set, expected;
  };
  // Each case is {min, max, start, set, expected}. For example, {0, 3, 50, 50, 3} clamps 50 to the
  // top end 3. {1, 100, 1, 0, 1} clamps 0 up to 1. {5, 5, 50, 7, 5} has a single-value range.
  const Case cases[] = {
      {0, 3, 50, 50, 3},       {-32, 32, 50, 50, 32},  {1, 512, 50, 50, 50}, {0, 300, 0, 301, 300},
      {0, 300, 0, -1, 0},      {1, 100, 1, 0, 1},      {2, 64, 50, 1, 2},    {5, 5, 50, 7, 5},
      {10, 0, 50, 20, 10},  // reversed range is taken as 0 .. 10
  };
  for (const Case& c : cases) {
    // Each case gets a fresh dialog and log, so the sliders all using id 1 never meet and no
    // events carry over.
    CDXUTDialog dialog;
    EventLog log;
    log.Attach(dialog);
    CDXUTSlider* slider = nullptr;
    ASSERT_EQ(dialog.AddSlider(1, 0, 0, 128, 24, c.min, c.max, c.start, false, &slider), S_OK);
    // Even the start value, before any set, stays within the range, whichever order min and max
    // come in.
    EXPECT_GE(slider->GetValue(), std::min(c.min, c.max));
    EXPECT_LE(slider->GetValue(), std::max(c.min, c.max));
    slider->SetValueInternal(c.set, false);
    EXPECT_EQ(slider->GetValue(), c.expected) << c.min << ".." << c.max << " set " << c.set;
    EXPECT_TRUE(log.events.empty());  // programmatic changes send nothing
  }
}

// The start value 50 in 0..3 is held as 3, and 50 in -32..32 as 32. GetRange still reports the
// range exactly as given.
TEST_F(DialogTest, SliderCreatedOutsideItsRangeHoldsTheNearestEnd) {
  CDXUTSlider* brush = nullptr;
  CDXUTSlider* height = nullptr;
  CDXUTSlider* interval = nullptr;
  dialog_.AddSlider(109, 0, 0, 128, 24, 0, 3, 50, false, &brush);
  dialog_.AddSlider(117, 0, 30, 128, 24, -32, 32, 50, false, &height);
  dialog_.AddSlider(134, 0, 60, 128, 24, 0, 300, 0, false, &interval);
  EXPECT_EQ(brush->GetValue(), 3);
  EXPECT_EQ(height->GetValue(), 32);
  EXPECT_EQ(interval->GetValue(), 0);
  int min = 0, max = 0;
  height->GetRange(min, max);
  EXPECT_EQ(min, -32);
  EXPECT_EQ(max, 32);
  EXPECT_TRUE(log_.events.empty());
}

TEST_F(DialogTest, DraggingASliderSendsOneEventPerValueChange) {
  // 128 x 24 at (0, 0): the thumb's centre travels from x 12 to x 116 over 0 .. 4.
  CDXUTSlider* slider = nullptr;
  dialog_.AddSlider(9, 0, 0, 128, 24, 0, 4, 0, false, &slider);
  const int left = 100, top = 50;
  EXPECT_TRUE(Mouse(dialog_, WM_LBUTTONDOWN, left + 12, top + 12, MK_LBUTTON));  // on the thumb
  EXPECT_TRUE(log_.events.empty());
  // The thumb moves 26 pixels per value, since (116 - 12) / 4 = 26. Window x 164 is dialog x 64,
  // and (64 - 12) / 26 = 2.
  EXPECT_TRUE(Mouse(dialog_, WM_MOUSEMOVE, left + 64, top + 12, MK_LBUTTON));
  EXPECT_EQ(slider->GetValue(), 2);
  EXPECT_TRUE(Mouse(dialog_, WM_MOUSEMOVE, left + 66, top + 12, MK_LBUTTON));  // still 2: no event
  // Dragging on beyond the slider (and the dialog) keeps going, clamped.
  EXPECT_TRUE(Mouse(dialog_, WM_MOUSEMOVE, left + 900, top + 300, MK_LBUTTON));
  // Dialog x 900 is far past 116, so the value stops at the top end 4.
  EXPECT_EQ(slider->GetValue(), 4);
  EXPECT_TRUE(Mouse(dialog_, WM_LBUTTONUP, left + 900, top + 300));
  // There are two events: one for 0 to 2 and one for 2 to 4. The move to x 66 and the release add
  // none.
  EXPECT_EQ(log_.events, (std::vector<Event>{{EVENT_SLIDER_VALUE_CHANGED, 9}, {EVENT_SLIDER_VALUE_CHANGED, 9}}));
  // After the release a move is not the slider's.
  EXPECT_FALSE(Mouse(dialog_, WM_MOUSEMOVE, left + 12, top + 12));
  EXPECT_EQ(slider->GetValue(), 4);

  // A press on the track moves the thumb there.
  log_.events.clear();
  // Dialog x 40 gives (40 - 12) / 26, about 1.1. The press on the track jumps the value to 1 at
  // once.
  EXPECT_TRUE(Mouse(dialog_, WM_LBUTTONDOWN, left + 40, top + 12, MK_LBUTTON));
  EXPECT_EQ(slider->GetValue(), 1);
  EXPECT_TRUE(Mouse(dialog_, WM_LBUTTONUP, left + 40, top + 12));
  // The jump is one change; the release adds no event.
  EXPECT_EQ(log_.events, (std::vector<Event>{{EVENT_SLIDER_VALUE_CHANGED, 9}}));
}

TEST_F(DialogTest, EditBoxTakesTypingWhileFocused) {
  CDXUTEditBox* box = nullptr;
  dialog_.AddEditBox(150, u"Text", 0, 0, 200, 32, false, &box);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(Text(box->GetText()), u"Text");

  // Without the focus nothing is typed and keys pass on.
  Type(dialog_, u"x");
  EXPECT_FALSE(Key(dialog_, 'W'));
  EXPECT_EQ(Text(box->GetText()), u"Text");

  // Window (150, 60) is dialog (50, 10), inside the 200 x 32 box; the press gives the box the
  // focus.
  EXPECT_TRUE(Mouse(dialog_, WM_LBUTTONDOWN, 150, 60, MK_LBUTTON));
  EXPECT_EQ(CDXUTDialog::GetFocus(), box);
  EXPECT_EQ(box->GetCaret(), 4);  // no font: the caret goes to the end
  Type(dialog_, u"!");
  EXPECT_EQ(Text(box->GetText()), u"Text!");
  // Home puts the caret at 0, so "A " is inserted before "Text!".
  EXPECT_TRUE(Key(dialog_, VK_HOME));
  Type(dialog_, u"A ");
  EXPECT_EQ(Text(box->GetText()), u"A Text!");
  // After "A " the caret is at 2, before the 'T'. Right moves it to 3, so Delete removes index 3,
  // the 'e'.
  EXPECT_TRUE(Key(dialog_, VK_RIGHT));
  EXPECT_TRUE(Key(dialog_, VK_DELETE));  // the 'e'
  EXPECT_EQ(Text(box->GetText()), u"A Txt!");
  // Backspace arrives as WM_CHAR and removes the character before the caret, here index 2.
  EXPECT_TRUE(dialog_.MsgProc(nullptr, WM_CHAR, VK_BACK, 0));  // the 'T'
  EXPECT_EQ(Text(box->GetText()), u"A xt!");
  EXPECT_TRUE(Key(dialog_, VK_END));
  EXPECT_TRUE(dialog_.MsgProc(nullptr, WM_CHAR, VK_BACK, 0));
  EXPECT_EQ(Text(box->GetText()), u"A xt");
  // Keys stay with the box while it has the focus, except those the program needs.
  EXPECT_TRUE(Key(dialog_, 'W'));
  // Escape is passed on both as a key and as character 27. Return is consumed and ends the entry
  // with a string event.
  EXPECT_FALSE(Key(dialog_, VK_ESCAPE));
  EXPECT_FALSE(dialog_.MsgProc(nullptr, WM_CHAR, 27, 0));
  EXPECT_TRUE(dialog_.MsgProc(nullptr, WM_CHAR, VK_RETURN, 0));

  // There are six changes: '!', 'A', ' ', Delete and two Backspaces. Return adds one string event.
  // The 'x' typed before the box had focus sent nothing.
  const std::vector<Event> expected = {
      {EVENT_EDITBOX_CHANGE, 150}, {EVENT_EDITBOX_CHANGE, 150}, {EVENT_EDITBOX_CHANGE, 150},
      {EVENT_EDITBOX_CHANGE, 150}, {EVENT_EDITBOX_CHANGE, 150}, {EVENT_EDITBOX_CHANGE, 150},
      {EVENT_EDITBOX_STRING, 150}};
  EXPECT_EQ(log_.events, expected);

  // SetText from code: no event, caret at the end.
  box->SetText(u"new", false);
  EXPECT_EQ(Text(box->GetText()), u"new");
  EXPECT_EQ(box->GetCaret(), 3);
  box->SetText(nullptr);
  EXPECT_EQ(box->GetTextLength(), 0);
  EXPECT_EQ(log_.events.size(), expected.size());

  // A click on nothing of the dialog takes the focus away.
  EXPECT_FALSE(Mouse(dialog_, WM_LBUTTONDOWN, 150, 300, MK_LBUTTON));
  EXPECT_EQ(CDXUTDialog::GetFocus(), nullptr);
  Type(dialog_, u"z");
  EXPECT_EQ(box->GetTextLength(), 0);
}

TEST_F(DialogTest, EditBoxTextIsBounded) {
  CDXUTEditBox* box = nullptr;
  dialog_.AddEditBox(1, u"", 0, 0, 200, 32, false, &box);
  // The text is ten characters longer than the limit, so SetText has to cut it.
  const std::u16string longText(CDXUTEditBox::kMaxText + 10, u'x');
  box->SetText(longText.c_str());
  EXPECT_EQ(box->GetTextLength(), CDXUTEditBox::kMaxText);
  EXPECT_TRUE(Mouse(dialog_, WM_LBUTTONDOWN, 150, 60, MK_LBUTTON));
  Type(dialog_, u"y");
  // A full box takes no more typing.
  EXPECT_EQ(box->GetTextLength(), CDXUTEditBox::kMaxText);
  // Neither the cut made by SetText nor the refused keystroke produced an event.
  EXPECT_TRUE(log_.events.empty());
}

TEST(DialogStatic, SetTextKeepsAtMost519Characters) {
  CDXUTDialog dialog;
  CDXUTStatic* label = nullptr;
  dialog.AddStatic(1, u"start", 0, 0, 10, 10, false, &label);
  struct Case {
    size_t length;
    size_t kept;
  };
  for (const Case c : {Case{0, 0}, Case{518, 518}, Case{519, 519}, Case{520, 519}, Case{2000, 519}}) {
    std::u16string text;
    // Letters cycle a..z, so a cut at the wrong place shows up as a different substring, not only
    // as a different length.
    for (size_t i = 0; i < c.length; ++i) text.push_back(static_cast<char16_t>(u'a' + i % 26));
    EXPECT_EQ(label->SetText(text.c_str()), S_OK);
    EXPECT_EQ(Text(label->GetText()), text.substr(0, c.kept)) << c.length;
  }
  // A null text leaves the static empty.
  label->SetText(nullptr);
  EXPECT_EQ(Text(label->GetText()), u"");
}

TEST(DialogFocus, DestroyingADialogDropsItsFocus) {
  {
    CDXUTDialog dialog;
    dialog.AddEditBox(1, u"", 0, 0, 100, 30);
    // The press at window (5, 5) lands on the edit box and focuses it. Leaving the scope then
    // destroys the dialog that holds the focus.
    ASSERT_TRUE(Mouse(dialog, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON));
    ASSERT_NE(CDXUTDialog::GetFocus(), nullptr);
  }
  EXPECT_EQ(CDXUTDialog::GetFocus(), nullptr);
}

TEST(DialogFocus, KeysGoOnlyToTheDialogHoldingTheFocus) {
  CDXUTDialog first, second;
  CDXUTEditBox* box = nullptr;
  first.AddEditBox(1, u"", 0, 0, 100, 30, false, &box);
  second.SetLocation(0, 100);
  ASSERT_TRUE(Mouse(first, WM_LBUTTONDOWN, 5, 5, MK_LBUTTON));
  // The second dialog does not own the focus, so it refuses the character, and the first dialog's
  // box stays empty.
  EXPECT_FALSE(second.MsgProc(nullptr, WM_CHAR, u'q', 0));
  EXPECT_EQ(box->GetTextLength(), 0);
  // A click on another dialog's empty area leaves the focus where it is.
  EXPECT_FALSE(Mouse(second, WM_LBUTTONDOWN, 5, 105, MK_LBUTTON));
  EXPECT_EQ(CDXUTDialog::GetFocus(), box);
  // These tests use no fixture, so nothing else clears the shared focus afterwards.
  CDXUTDialog::ClearFocus();
}

}  // namespace
