// The IP address control: text and value conversions, the keyboard rules that move the
// caret between the byte fields, and the layout's minimum width.

#include <QApplication>
#include <QLabel>
#include <QTest>

#include "support/GuiTestSupport.h"
#include "ui/wizard/IPEdit.h"

namespace {

TEST(IPEditTest, TextAndValueConversions) {
  const struct {
    const char* Written;
    const char* Read;  // starting from 1.2.3.4
  } texts[] = {
      {"10.1.2.3", "10.1.2.3"},   {"300.1.2.3", "44.1.2.3"},
      {"10.20", "10.20.3.4"},     {"  7.8.9.10  ", "7.8.9.10"},
      {"12abc.x.3", "12.0.3.4"},  {"-300.1.2.3", "-44.1.2.3"},
      {"1.2.3.4.5.6", "1.2.3.4"}, {"99999999999999999999.0.0.0", "255.0.0.0"},
  };
  TIPEdit edit;
  for (const auto& t : texts) {
    edit.SetText(QStringLiteral("1.2.3.4"));
    edit.SetText(QString::fromLatin1(t.Written));
    EXPECT_EQ(edit.GetText(), QString::fromLatin1(t.Read)) << t.Written;
  }
  edit.SetText(QStringLiteral("192.168.0.1"));
  EXPECT_EQ(edit.GetValue(), 0xC0A80001u);
  edit.SetValue(0x0A000102u);
  EXPECT_EQ(edit.GetText(), QStringLiteral("10.0.1.2"));
  edit.Edits[2]->clear();
  EXPECT_THROW(edit.GetValue(), EConvertError);
}

class IPEditKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Edit = new TIPEdit(&Window);
    Edit->setGeometry(10, 10, 150, 21);
    Window.resize(200, 60);
    Window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
    for (TIPByteEdit* field : Edit->Edits) field->clear();
  }
  void Focus(int index, int caret) {
    Edit->Edits[index]->setFocus();
    Edit->Edits[index]->setCursorPosition(caret);
  }
  // Keys go where the focus is, as they do for a user.
  void Type(const QString& keys) {
    for (QChar ch : keys) QTest::keyClicks(QApplication::focusWidget(), QString(ch));
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }
  int FocusedField() const {
    for (int i = 0; i < 4; ++i)
      if (Edit->Edits[i]->hasFocus()) return i;
    return -1;
  }
  QWidget Window;
  TIPEdit* Edit = nullptr;
};

TEST_F(IPEditKeysTest, ThirdDigitMovesOnWithTheNextFieldSelected) {
  Edit->SetText(QStringLiteral("0.55.0.0"));
  Edit->Edits[0]->clear();
  Focus(0, 0);
  Type(QStringLiteral("19"));
  EXPECT_EQ(FocusedField(), 0);
  Type(QStringLiteral("2"));
  EXPECT_EQ(Edit->Edits[0]->text(), QStringLiteral("192"));
  EXPECT_EQ(FocusedField(), 1);
  EXPECT_EQ(Edit->Edits[1]->selectedText(), QStringLiteral("55"));
  // Typing replaces the selection; the last field takes its third digit and stays.
  Type(QStringLiteral("168"));
  Type(QStringLiteral("1"));
  EXPECT_EQ(FocusedField(), 2);
  Edit->Edits[3]->clear();
  Focus(3, 0);
  Type(QStringLiteral("254"));
  EXPECT_EQ(FocusedField(), 3);
  EXPECT_EQ(Edit->GetText(), QStringLiteral("192.168.1.254"));
}

TEST_F(IPEditKeysTest, DotAndSpaceMoveOnFromANonEmptyFieldAndNeverEnter) {
  const struct {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
  } keys[] = {{Qt::Key_Period, Qt::NoModifier},
              {Qt::Key_Space, Qt::NoModifier},
              {Qt::Key_Comma, Qt::KeypadModifier}};  // the keypad's decimal key
  for (const auto& k : keys) {
    Edit->SetText(QStringLiteral("10.20.30.40"));
    Edit->Edits[1]->clear();
    Focus(0, 2);
    Key(k.Key, k.Modifiers);
    EXPECT_EQ(FocusedField(), 1);
    EXPECT_EQ(Edit->Edits[0]->text(), QStringLiteral("10"));
    // In an empty field it does nothing.
    Key(k.Key, k.Modifiers);
    EXPECT_EQ(FocusedField(), 1);
    EXPECT_EQ(Edit->Edits[1]->text(), QString());
  }
  // From the last field there is nowhere to go.
  Focus(3, 2);
  Key(Qt::Key_Period);
  EXPECT_EQ(FocusedField(), 3);
  EXPECT_EQ(Edit->Edits[3]->text(), QStringLiteral("40"));
}

TEST_F(IPEditKeysTest, ArrowsAndBackspaceCrossTheDots) {
  Edit->SetText(QStringLiteral("10.123.7.9"));
  Focus(2, 0);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(FocusedField(), 1);
  EXPECT_EQ(Edit->Edits[1]->text(), QStringLiteral("12"));
  EXPECT_EQ(Edit->Edits[1]->cursorPosition(), 2);
  EXPECT_EQ(Edit->Edits[2]->text(), QStringLiteral("7"));

  Key(Qt::Key_Right);  // caret at the end: next field, caret at its start
  EXPECT_EQ(FocusedField(), 2);
  EXPECT_EQ(Edit->Edits[2]->cursorPosition(), 0);
  Key(Qt::Key_Left);  // caret at the start: previous field, caret at its end
  EXPECT_EQ(FocusedField(), 1);
  EXPECT_EQ(Edit->Edits[1]->cursorPosition(), 2);
  Key(Qt::Key_Left);  // inside a field the arrows just move the caret
  EXPECT_EQ(FocusedField(), 1);
  EXPECT_EQ(Edit->Edits[1]->cursorPosition(), 1);

  Focus(0, 0);
  Key(Qt::Key_Left);  // nothing before the first field
  Key(Qt::Key_Backspace);
  EXPECT_EQ(FocusedField(), 0);
  EXPECT_EQ(Edit->GetText(), QStringLiteral("10.12.7.9"));
}

TEST_F(IPEditKeysTest, NothingButDigitsEverEntersAField) {
  Focus(0, 0);
  Type(QStringLiteral("a-+/x"));
  Key(Qt::Key_1, Qt::ShiftModifier);
  Key(Qt::Key_V, Qt::ControlModifier);  // paste
  Key(Qt::Key_2, Qt::AltModifier);
  EXPECT_EQ(Edit->Edits[0]->text(), QString());
  Key(Qt::Key_7, Qt::KeypadModifier);  // keypad digits are digits
  EXPECT_EQ(Edit->Edits[0]->text(), QStringLiteral("7"));
  // Releasing the key makes the field editable again.
  for (TIPByteEdit* field : Edit->Edits) EXPECT_FALSE(field->isReadOnly());
}

TEST_F(IPEditKeysTest, EnteringTheBoxStartsInTheFirstFieldAndChangesAreReported) {
  int entered = 0, changed = 0;
  QObject::connect(Edit, &TIPEdit::OnEnter, [&] { ++entered; });
  QObject::connect(Edit, &TIPEdit::OnChange, [&] { ++changed; });
  auto* before = new QLineEdit(&Window);
  before->move(10, 35);
  before->show();
  before->setFocus();
  Edit->Edits[2]->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(FocusedField(), 0);
  EXPECT_EQ(entered, 1);
  Type(QStringLiteral("5"));
  EXPECT_EQ(changed, 1);
  Key(Qt::Key_Period);  // moving inside is no new entry
  EXPECT_EQ(entered, 1);
}

// What a person does over an address that is already there: a click (or Tab) into a
// field, then the new address typed with its dots.
TEST_F(IPEditKeysTest, ClickOrTabIntoAFieldAndTypingReplacesTheOldDigits) {
  auto* before = new QLineEdit(&Window);
  before->move(10, 35);
  before->show();
  const struct {
    const char* How;
    int Field;  // clicked; -1: Tab from the edit before the box
    bool Focused;  // the page had given field 0 the focus before the click
    const char* Typed;
    const char* Read;
  } cases[] = {
      {"click", 0, false, "10.0.0.77", "10.0.0.77"},
      {"click", 0, false, "192.168.1.5", "192.168.1.5"},
      {"click", 2, false, "7", "192.168.7.1"},
      {"click", 3, false, "254", "192.168.0.254"},
      {"click into the field the page focused", 0, true, "10.0.0.77", "10.0.0.77"},
      {"click after the page focused the box", 1, true, "5", "192.5.0.1"},
      {"Tab", -1, false, "10.0.0.77", "10.0.0.77"},
      {"Tab", -1, false, "1.2.3.4", "1.2.3.4"},
  };
  for (const auto& c : cases) {
    Edit->SetText(QStringLiteral("192.168.0.1"));
    before->setFocus();
    if (c.Focused) Edit->setFocus();  // as the network page does on its show
    if (c.Field >= 0) {
      TIPByteEdit* field = Edit->Edits[c.Field];
      QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 2, field->height() / 2));
      EXPECT_EQ(FocusedField(), c.Field) << c.How << " " << c.Typed;
    } else {
      Key(Qt::Key_Tab);
      EXPECT_EQ(FocusedField(), 0) << c.How << " " << c.Typed;
    }
    const TIPByteEdit* focused = Edit->Edits[std::max(FocusedField(), 0)];
    EXPECT_EQ(focused->selectedText(), focused->text()) << "the whole field is selected";
    Type(QString::fromLatin1(c.Typed));
    EXPECT_EQ(Edit->GetText(), QString::fromLatin1(c.Read)) << c.How << " " << c.Typed;
  }
  // Tab inside the box goes field by field, each selected.
  Edit->SetText(QStringLiteral("192.168.0.1"));
  before->setFocus();
  Key(Qt::Key_Tab);
  Key(Qt::Key_Tab);
  EXPECT_EQ(FocusedField(), 1);
  Type(QStringLiteral("20"));
  EXPECT_EQ(Edit->GetText(), QStringLiteral("192.20.0.1"));
  // A click into the field that has the focus only places the caret.
  QTest::mouseClick(Edit->Edits[1], Qt::LeftButton, {}, QPoint(2, Edit->Edits[1]->height() / 2));
  EXPECT_FALSE(Edit->Edits[1]->hasSelectedText());
}

// Corrections while typing: Backspace back over a dot into the field before, "." on to the
// next field, which is then selected.
TEST_F(IPEditKeysTest, BackspaceAndDotCorrectAnAddressBeingTyped) {
  Edit->SetText(QStringLiteral("192.168.0.1"));
  Focus(3, 0);
  QTest::mouseClick(Edit->Edits[0], Qt::LeftButton, {}, QPoint(2, Edit->Edits[0]->height() / 2));
  Type(QStringLiteral("10.1"));
  Key(Qt::Key_Backspace);  // the 1 of the second field
  Key(Qt::Key_Backspace);  // at the start of field 1: back into field 0, its 0 removed
  EXPECT_EQ(FocusedField(), 0);
  EXPECT_EQ(Edit->GetText(), QStringLiteral("1..0.1"));
  Type(QStringLiteral("1.0.0.77"));
  EXPECT_EQ(Edit->GetText(), QStringLiteral("11.0.0.77"));
  EXPECT_EQ(Edit->GetValue(), 0x0B00004Du);
}

TEST(IPEditLayoutTest, TooNarrowABoxGrowsToFourFieldsAndThreeDots) {
  QWidget window;
  auto* edit = new TIPEdit(&window);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  edit->resize(20, 21);
  const QFontMetrics metrics(edit->Dots[0]->font());
  const int border = edit->width() - edit->contentsRect().width() + 2;  // a pixel inside the frame
  const int minimum = border + 4 * metrics.horizontalAdvance(QStringLiteral("000")) + 3 * edit->Dots[0]->width();
  EXPECT_EQ(edit->width(), minimum);
  // Fields side by side with a dot after each of the first three; the fourth dot hidden.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(edit->Dots[i]->x(), edit->Edits[i]->geometry().right() + 1);
    EXPECT_EQ(edit->Edits[i + 1]->x(), edit->Dots[i]->geometry().right() + 1);
  }
  EXPECT_FALSE(edit->Dots[3]->isVisible());
  // A wide box shares its width out.
  edit->resize(400, 21);
  EXPECT_EQ(edit->width(), 400);
  EXPECT_GT(edit->Edits[0]->width(), metrics.horizontalAdvance(QStringLiteral("000")));
  edit->SetEnabled(false);
  EXPECT_FALSE(edit->GetEnabled());
  EXPECT_FALSE(edit->Edits[3]->isEnabled());
}

}  // namespace
