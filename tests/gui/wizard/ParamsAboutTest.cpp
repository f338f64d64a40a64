// The settings dialog: OK saves and applies, Cancel (also after the defaults button)
// leaves every setting as stored; the log file chooser; the spin fields' range rules.

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/GuiTestSupport.h"
#include "manager/AppManager.h"
#include "core/LogFile.h"
#include "ui/wizard/SpinEdit.h"
#include "ui/wizard/fmuMain.h"
#include "ui/wizard/fmuParams.h"

namespace {

// Drives the settings dialog through the real main window, and the spin field on its own, with
// simulated clicks and keys. A dialog test stores known settings first, starts the wizard, queues
// a handler for the modal dialog and then clicks the settings button. The handler works the dialog
// while it is open and copies what it sees into locals, which are checked once the click returns.
// Results are compared in the manager's live parameters and in the settings file.
class ParamsDialogTest : public WizardTest {
 protected:
  // Stored settings that differ from both kinds of defaults.
  void StoreSettings() {
    // Load comes first so that Save changes just these three settings and keeps the rest as
    // loaded. Call this before StartWizard: the tests expect the manager to hold these values once
    // the wizard is up.
    TAppParams stored;
    stored.Load();
    stored.SysParams.MenuTimeout = 1234;
    stored.SysParams.FullFormatFlash = false;
    stored.AppParams.TaskType = 2;
    ASSERT_TRUE(stored.Save());
    SettingsFile = QString::fromStdString(stored.GetIniFileName());
  }
  // Finds the field by object name at any depth in the dialog; a name that matches nothing gives
  // null.
  static TSpinEdit* Spin(QWidget* dialog, const char* name) {
    return dialog->findChild<TSpinEdit*>(QLatin1String(name));
  }
  static QPushButton* DialogButton(QWidget* dialog, const char* name) {
    return dialog->findChild<QPushButton*>(QLatin1String(name));
  }
  // Empty until StoreSettings has saved successfully.
  QString SettingsFile;
};

TEST_F(ParamsDialogTest, DefaultsThenCancelLeavesEverySettingAsStored) {
  StoreSettings();
  // Taken before the wizard starts, so a write during start-up would show as a difference too, not
  // just one made by the dialog.
  const QByteArray before = ReadWholeFile(SettingsFile);
  StartWizard();
  TAppManager& manager = GetAppManager();
  ASSERT_EQ(manager.Params.SysParams.MenuTimeout, 1234);
  ASSERT_EQ(manager.Params.SysParams.JMaxRepeatCount, 3);  // the key's missing-default
  manager.Params.AppParams.TaskType = 0;                   // a page's change, not saved yet
  const std::string logName = GetLogFile().GetFileName();

  // No expected value is -1, so the checks below fail if the handler never ran.
  int shownMenuTimeout = -1, defaultMenuTimeout = -1, defaultRepeats = -1;
  Modal->HandleModal([&](QWidget* dialog) {
    ASSERT_NE(qobject_cast<TfmParams*>(dialog), nullptr);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8("Параметры"));
    shownMenuTimeout = Spin(dialog, "edtMenuTimeout")->value();
    QTest::mouseClick(DialogButton(dialog, "btnSetDefaults"), Qt::LeftButton);
    defaultMenuTimeout = Spin(dialog, "edtMenuTimeout")->value();
    defaultRepeats = Spin(dialog, "edtJMaxRepeatCount")->value();
    QTest::keyClick(dialog, Qt::Key_Escape);  // the cancel button
  });
  QTest::mouseClick(Button("btnShowParams"), Qt::LeftButton);

  EXPECT_EQ(shownMenuTimeout, 1234);
  EXPECT_EQ(defaultMenuTimeout, 2000);
  EXPECT_EQ(defaultRepeats, 5);  // the defaults button's value
  EXPECT_EQ(manager.Params.SysParams.MenuTimeout, 1234);
  // 3 is the value before the dialog and 5 the one the defaults button put in the field, so 3 here
  // shows that the button's value did not get through.
  EXPECT_EQ(manager.Params.SysParams.JMaxRepeatCount, 3);
  EXPECT_FALSE(manager.Params.SysParams.FullFormatFlash);
  // The file holds 2 and the page had set 0. Getting 2 shows a reload from the file, not a return
  // to the state at the dialog's opening.
  EXPECT_EQ(manager.Params.AppParams.TaskType, 2) << "Cancel reloads both sections";
  EXPECT_EQ(ReadWholeFile(SettingsFile), before);
  EXPECT_EQ(GetLogFile().GetFileName(), logName);
}

TEST_F(ParamsDialogTest, OkWithLoggingOnWritesTheNextLineToTheChosenFile) {
  StoreSettings();
  StartWizard();
  const QString logFile = Home.filePath("chosen.log");
  ASSERT_FALSE(QFile::exists(logFile));
  QString chosenText;
  Modal->HandleModal([&](QWidget* dialog) {
    dialog->findChild<QCheckBox*>(QStringLiteral("chkEnableLog"))->setChecked(true);
    // The read-back of every block: on by default, switched off here.
    auto* verifyAll = dialog->findChild<QCheckBox*>(QStringLiteral("chkVerifyAll"));
    ASSERT_NE(verifyAll, nullptr);
    EXPECT_TRUE(verifyAll->isChecked());
    verifyAll->setChecked(false);
    // The log file chooser, answered as a user would: a new file name typed in.
    Modal->HandleModal([&](QWidget* chooser) {
      auto* files = qobject_cast<QFileDialog*>(chooser);
      ASSERT_NE(files, nullptr);
      // The bare name typed below is resolved against this directory, which gives the path in
      // logFile.
      files->setDirectory(Home.path());
      auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setText(QStringLiteral("chosen.log"));
      // accept is a protected slot of QFileDialog, so it is called by name through the
      // meta-object.
      QMetaObject::invokeMethod(files, "accept");
    });
    QTest::mouseClick(DialogButton(dialog, "btnOpen"), Qt::LeftButton);
    chosenText = dialog->findChild<QLineEdit*>(QStringLiteral("edtLogFileName"))->text();
    // A field typed in and not left yet still counts.
    TSpinEdit* repeats = Spin(dialog, "edtJMaxRepeatCount");
    // Selecting the text makes the typed 7 replace the old number; otherwise it would be added to
    // it.
    repeats->lineEdit()->selectAll();
    QTest::keyClicks(repeats->lineEdit(), QStringLiteral("7"));
    QTest::keyClick(dialog, Qt::Key_Return);  // the default button: OK
  });
  QTest::mouseClick(Button("btnShowParams"), Qt::LeftButton);

  EXPECT_EQ(chosenText, logFile);
  TAppManager& manager = GetAppManager();
  EXPECT_TRUE(manager.Params.SysParams.EnableLog);
  EXPECT_EQ(manager.Params.SysParams.JMaxRepeatCount, 7);
  EXPECT_FALSE(manager.Params.SysParams.VerifyAll);
  EXPECT_EQ(manager.Params.SysParams.MenuTimeout, 1234);
  // Applied: the next line goes to the new file.
  GetLogFile().Debug("first line after OK");
  EXPECT_TRUE(ReadWholeFile(logFile).contains("[DEBUG] first line after OK\r\n"));
  // And saved.
  TAppParams stored;
  // A fresh object reads the file again, so these checks cover what was saved, not what the
  // manager holds in memory.
  stored.Load();
  EXPECT_TRUE(stored.SysParams.EnableLog);
  EXPECT_EQ(QString::fromStdString(stored.SysParams.LogFileName), logFile);
  EXPECT_EQ(stored.SysParams.JMaxRepeatCount, 7);
  EXPECT_FALSE(stored.SysParams.VerifyAll);
  // The log is not owned by the fixture, so logging is switched off here and later tests do not go
  // on writing to chosen.log.
  GetLogFile().SetEnabled(false);
}

// The fields take the ranges of their settings: a time-out of 0 typed in is saved as 1.
TEST_F(ParamsDialogTest, FieldsTakeTheRangesOfTheirSettings) {
  StoreSettings();
  StartWizard();
  std::vector<std::pair<int, int>> ranges;
  Modal->HandleModal([&](QWidget* dialog) {
    for (const char* name : {"edtBlockTimeout", "edtJSearchTimeout", "edtMaxRepeatCount", "edtJMaxRepeatCount",
                             "edtPauseBeforeLoad", "edtTftpBlockSize"})
      ranges.emplace_back(Spin(dialog, name)->minimum(), Spin(dialog, name)->maximum());
    EXPECT_EQ(Spin(dialog, "edtTftpBlockSize")->value(), 512);
    TSpinEdit* block = Spin(dialog, "edtBlockTimeout");
    block->lineEdit()->selectAll();
    QTest::keyClicks(block->lineEdit(), QStringLiteral("0"));
    TSpinEdit* blockSize = Spin(dialog, "edtTftpBlockSize");
    blockSize->lineEdit()->selectAll();
    // The first key leaves 1 in the field, below the minimum of 8. The range must not be forced on
    // each keystroke, or 1468 could not be typed.
    QTest::keyClicks(blockSize->lineEdit(), QStringLiteral("1468"));
    QTest::keyClick(dialog, Qt::Key_Return);
  });
  QTest::mouseClick(Button("btnShowParams"), Qt::LeftButton);
  // Pairs of minimum and maximum, in the order of the names in the handler's loop. Only the pause,
  // the fifth, may be 0.
  const std::vector<std::pair<int, int>> expected = {
      {1, 2147483647}, {1, 2147483647}, {1, 100}, {1, 100}, {0, 2147483647}, {8, 65464}};
  EXPECT_EQ(ranges, expected);
  TAppParams stored;
  stored.Load();
  EXPECT_EQ(stored.SysParams.BlockTimeout, 1);
  EXPECT_EQ(stored.SysParams.TftpBlockSize, 1468);
}

TEST(SpinEditTest, LeavingTheFieldBringsTheTextIntoRange) {
  // Numbers outside the range go to the nearer limit, even 99999999999, which is too big for an
  // int. Empty text and the 30-digit number give the minimum instead. The -5 row also needs the
  // minus sign to be accepted, since 5 alone would stay 5.
  const struct {
    int Minimum, Maximum;
    const char* Typed;
    int Value;
  } cases[] = {
      {1, 100, "250", 100},
      {1, 100, "0", 1},
      {1, 100, "", 1},
      {1, 100, "42", 42},
      {0, 2147483647, "99999999999", 2147483647},
      {0, 2147483647, "-5", 0},
      {0, 2147483647, "123456789012345678901234567890", 0},  // no integer: the minimum
  };
  QWidget window;
  auto* spin = new TSpinEdit(&window);
  auto* other = new QLineEdit(&window);
  other->move(0, 40);
  window.show();
  // Focus moves between the fields only in an active window, and the loop relies on the spin field
  // losing it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  for (const auto& c : cases) {
    spin->setRange(c.Minimum, c.Maximum);
    // Starts from 2 or 1, which is never the value expected in that row, so a field that ignored
    // the typing would fail.
    spin->setValue(c.Minimum + 1);
    spin->setFocus();
    spin->lineEdit()->selectAll();
    // Clears the field explicitly, because the row with empty text sends no keys that would
    // replace the selection.
    QTest::keyClick(spin->lineEdit(), Qt::Key_Delete);
    QTest::keyClicks(spin->lineEdit(), QString::fromLatin1(c.Typed));
    // Read while the field still has the focus: ReadValue must already give the corrected number.
    // Moving the focus away then has to bring value() to the same one.
    EXPECT_EQ(spin->ReadValue(), c.Value) << c.Typed;
    other->setFocus();
    EXPECT_EQ(spin->value(), c.Value) << c.Typed;
  }
  // Letters cannot be typed at all.
  spin->setFocus();
  spin->lineEdit()->selectAll();
  // The digits typed before the rejected letters stay in the field.
  QTest::keyClicks(spin->lineEdit(), QStringLiteral("12ab"));
  EXPECT_EQ(spin->lineEdit()->text(), QStringLiteral("12"));
}

}  // namespace
