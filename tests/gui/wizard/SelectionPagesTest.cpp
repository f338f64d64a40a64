// The device and task pages: which model is selected, the file states, Next's state and
// the link it takes, the double click, and the task page's fallback choice.

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "support/GuiTestSupport.h"
#include "manager/AppManager.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/fmuMain.h"

namespace {

// Fixture for the first two wizard pages. The accessors look each widget up by object name at
// every call and cache nothing, because several tests destroy Main and start the wizard again,
// which would leave stored pointers dangling. Tests act through the widgets and then compare three
// views that must agree: what the page shows, what GetAppManager() holds and, after a shutdown,
// what the files contain.
class SelectionPagesTest : public WizardTest {
 protected:
  QTreeWidget* Devices() const { return Main->findChild<QTreeWidget*>(QStringLiteral("lvDevices")); }
  QTreeWidget* Files() const { return Main->findChild<QTreeWidget*>(QStringLiteral("lvImageFiles")); }
  QLineEdit* Folder() const { return Main->findChild<QLineEdit*>(QStringLiteral("edtImageFolder")); }
  // findChild gives null when name or type does not match, so the string must be the form's exact
  // object name.
  QRadioButton* Radio(const char* name) const { return Main->findChild<QRadioButton*>(QLatin1String(name)); }
  // Needs a selected item: first() must not be called on an empty list.
  void DoubleClickSelected() {
    QTreeWidgetItem* item = Devices()->selectedItems().first();
    // visualItemRect is in viewport coordinates, which is why the clicks go to viewport() and not
    // to the tree itself.
    const QPoint at = Devices()->visualItemRect(item).center();
    // A double click follows a press on the same item, as the mouse makes it.
    QTest::mouseClick(Devices()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Devices()->viewport(), Qt::LeftButton, {}, at);
  }
  // The text of the selected row, with the leading space the list puts before the name; an empty
  // string when nothing is selected.
  QString SelectedDevice() const {
    const auto items = Devices()->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text(0);
  }
  // "name=state" of every row of the file list.
  QStringList FileStates() const {
    // Rows are collected in list order, so comparing the result checks the number and order of the
    // files as well as their states.
    QStringList states;
    for (int i = 0; i < Files()->topLevelItemCount(); ++i)
      states << Files()->topLevelItem(i)->text(0) + "=" + Files()->topLevelItem(i)->text(1);
    return states;
  }
};

// Ids 7 and 10 are in the list and select their own rows; 0 and 11 lie just outside the ten models
// and fall back to the first.
TEST_F(SelectionPagesTest, StoredModelIdSelectsItsItemOrTheFirst) {
  const struct {
    int StoredId;
    const char* Selected;
  } cases[] = {{0, " Kelvo-A1"}, {11, " Kelvo-A1"}, {7, " Kelvo-C7"}, {10, " Kelvo-C10"}};
  for (const auto& c : cases) {
    Configure(c.StoredId, 0);
    StartWizard();
    EXPECT_EQ(SelectedDevice(), QString::fromUtf8(c.Selected)) << "stored id " << c.StoredId;
    EXPECT_EQ(Devices()->topLevelItemCount(), 10);
    // The selection is stored at once.
    TAppManager& manager = GetAppManager();
    // ASSERT, because the next two lines dereference the pointer.
    ASSERT_NE(manager.SelectedDevice, nullptr);
    EXPECT_EQ(SelectedDevice(), QString::fromUtf8(" ") + QString::fromStdString(manager.SelectedDevice->DeviceName));
    EXPECT_EQ(manager.Params.AppParams.DeviceID, manager.SelectedDevice->DeviceID);
    // Both the window and the manager have to go, or the next round would not start from its own
    // stored id.
    Main.reset();
    FreeAppManager();
  }
}

TEST_F(SelectionPagesTest, SingleTaskModelWithoutImageCannotGoOn) {
  // The folder exists but is empty, so it is the missing file that blocks the way, not a missing
  // folder.
  Configure(3, 0, 3, MakeImages("empty", {}));
  StartWizard();
  EXPECT_EQ(FileStates(), QStringList({QString::fromUtf8("NK.bin=отсутствует")}));
  EXPECT_FALSE(Main->findChild<QWidget*>(QStringLiteral("lblImagesInfo"))->isVisible());
  EXPECT_FALSE(Button("btnNext")->isEnabled());
  EXPECT_FALSE(Button("btnPrev")->isEnabled());
  // The double click must not get round the disabled Next.
  DoubleClickSelected();
  EXPECT_EQ(CurrentPageName(), "TfmSelectDevice");
}

// This model has one image and so one possible task: the task page is skipped and the connection
// page follows at once.
TEST_F(SelectionPagesTest, SingleTaskModelWithImageGoesStraightToTheConnectionPage) {
  Configure(3, 0, 3, MakeImages("img", {"NK.bin"}));
  StartWizard();
  EXPECT_EQ(FileStates(), QStringList({QString::fromUtf8("NK.bin=присутствует")}));
  EXPECT_TRUE(Button("btnNext")->isEnabled());
  EXPECT_FALSE(Button("btnPrev")->isEnabled());
  EXPECT_TRUE(Button("btnNext")->isDefault());
  // A double click advances exactly like Next.
  DoubleClickSelected();
  EXPECT_EQ(CurrentPageName(), "TfmWinConnection");
}

// The remembered task is 0, the boot loader, whose images are missing here. Only QvPwr.bin is
// present, so the page has to fall back to task 2.
TEST_F(SelectionPagesTest, PowerImageAloneLeavesOnlyThePowerBoardTaskAndStoresIt) {
  Configure(7, 0, 7, MakeImages("img", {"QvPwr.bin"}));
  StartWizard();
  EXPECT_EQ(FileStates(),
            QStringList({QString::fromUtf8("NK.bin=отсутствует"), QString::fromUtf8("NBoot.bin=отсутствует"),
                         QString::fromUtf8("EBoot.nb0=отсутствует"), QString::fromUtf8("QvPwr.bin=присутствует")}));
  EXPECT_TRUE(Main->findChild<QWidget*>(QStringLiteral("lblImagesInfo"))->isVisible());
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmSelectTask");
  EXPECT_FALSE(Radio("rbWinCE")->isEnabled());
  EXPECT_FALSE(Radio("rbJTAG")->isEnabled());
  EXPECT_TRUE(Radio("rbPwr")->isEnabled());
  EXPECT_TRUE(Radio("rbPwr")->isChecked());
  // Checked before any click on the page: showing the fallback is enough to store it.
  EXPECT_EQ(GetAppManager().Params.AppParams.TaskType, 2);
  EXPECT_TRUE(Button("btnPrev")->isEnabled());
  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TfmPwrConnection");
}

TEST_F(SelectionPagesTest, FallbackChoiceIsStoredEvenWhenItWasCheckedBefore) {
  const QString folder = MakeImages("img", {"NK.bin", "NBoot.bin", "EBoot.nb0"});
  Configure(7, 1, 7, folder);  // Windows CE remembered
  StartWizard();
  ClickNext();
  ASSERT_TRUE(Radio("rbWinCE")->isChecked());
  // Stepping back lets the task page be entered a second time, now with changed settings and
  // files.
  ClickPrev();
  // The boot-loader task was chosen last time, but its image has gone meanwhile.
  GetAppManager().Params.AppParams.TaskType = 0;
  // EBoot.nb0 stays, so this also shows that one missing file of the two is enough to disable the
  // boot-loader task.
  QFile::remove(QDir(folder).filePath("NBoot.bin"));
  ClickNext();
  EXPECT_FALSE(Radio("rbJTAG")->isEnabled());
  EXPECT_TRUE(Radio("rbWinCE")->isChecked());
  // rbWinCE was already checked before the step back. A store that relied on the button changing
  // could be skipped, leaving the 0 set above.
  EXPECT_EQ(GetAppManager().Params.AppParams.TaskType, 1);
}

// Folder "a" holds the image and "ab" does not, so the state must turn to present at the last but
// one character and back to missing at the last.
TEST_F(SelectionPagesTest, FileStatesFollowEveryKeystrokeInTheFolderField) {
  const QString withImage = MakeImages("a", {"NK.bin"});
  MakeImages("ab", {});
  Configure(2, 0, 2, Home.filePath("nowhere"));
  StartWizard();
  EXPECT_FALSE(Button("btnNext")->isEnabled());
  // Starting from an empty field makes the typed text equal to the prefix at each step.
  Folder()->clear();
  Folder()->setFocus();
  const QString typed = withImage + "b";
  for (int i = 0; i < typed.size(); ++i) {
    QTest::keyClicks(Folder(), typed.mid(i, 1));
    const QString prefix = typed.left(i + 1);
    // The expectation is taken from the disk for each prefix, independently of what the page
    // shows.
    const bool present = QFile::exists(QDir(prefix).filePath("NK.bin")) && QFileInfo(prefix).isDir();
    ASSERT_EQ(FileStates(), QStringList({present ? QString::fromUtf8("NK.bin=присутствует")
                                                 : QString::fromUtf8("NK.bin=отсутствует")}))
        << "after typing " << prefix.toStdString();
    ASSERT_EQ(Button("btnNext")->isEnabled(), present);
    // The model keeps the folder as typed.
    ASSERT_EQ(QString::fromStdString(GetAppManager().Devices.FindByID(2)->ImageFolder), prefix);
  }
  // The present state was seen on the way ("…/a"), the last character made it missing.
  EXPECT_FALSE(Button("btnNext")->isEnabled());
}

TEST_F(SelectionPagesTest, NextWithoutASelectedModelIsRefused) {
  Configure(3, 0, 3, MakeImages("img", {"NK.bin"}));
  StartWizard();
  Devices()->clearSelection();
  // Editing the folder now changes no model.
  Folder()->setText(Home.filePath("other"));
  // Model 3 keeps "img" although the field now says "other": with no selection the text has no
  // model to go to.
  EXPECT_EQ(QString::fromStdString(GetAppManager().Devices.FindByID(3)->ImageFolder), Home.filePath("img"));
  // The answer is arranged first, because the message box is modal and would hold up Next().
  Modal->AnswerBox(QMessageBox::Ok);
  // Calls the controller directly, so the refusal is tested whatever state the button is in.
  Main->GetController()->Next();
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  EXPECT_EQ(Modal->Boxes[0].Text, QString::fromUtf8("Не выбрано ни одно устройство"));
  EXPECT_EQ(CurrentPageName(), "TfmSelectDevice");
}

TEST_F(SelectionPagesTest, ChoicesReachTheFilesAtExit) {
  const QString folder = MakeImages("img", {"NK.bin", "NBoot.bin", "EBoot.nb0", "QvPwr.bin"});
  Configure(1, 0);
  StartWizard();
  // Pick model 7 by clicking it, give it the folder, choose the power board.
  QTreeWidgetItem* item = Devices()->topLevelItem(6);
  QTest::mouseClick(Devices()->viewport(), Qt::LeftButton, {}, Devices()->visualItemRect(item).center());
  EXPECT_EQ(SelectedDevice(), " Kelvo-C7");
  Folder()->setText(folder);
  ClickNext();
  // Clicks near the left edge, where the round mark is; the middle of a wide radio button can lie
  // outside the area that reacts.
  QTest::mouseClick(Radio("rbPwr"), Qt::LeftButton, {}, QPoint(8, Radio("rbPwr")->height() / 2));
  Main.reset();
  FreeAppManager();
  // Fresh objects are loaded from disk, so the values below cannot come from the old manager's
  // memory.
  TAppParams stored;
  stored.Load();
  EXPECT_EQ(stored.AppParams.DeviceID, 7);
  EXPECT_EQ(stored.AppParams.TaskType, 2);
  TPosDevices devices;
  devices.LoadFromIni(Home.filePath("POSDevices.ini").toStdString());
  EXPECT_EQ(QString::fromStdString(devices.FindByID(7)->ImageFolder), folder);
}

// A folder whose name CP1251 cannot spell, picked in the folder chooser, is the model's
// folder again after a restart.
TEST_F(SelectionPagesTest, FolderChosenBeyondCp1251IsThereAfterARestart) {
  const QString folder = QDir::toNativeSeparators(MakeImages(QString::fromUtf8("Bilder-Müller ✓"), {"NK.bin"}));
  Configure(2, 1);
  StartWizard();
  EXPECT_EQ(SelectedDevice(), " Kelvo-A2");
  // Set up before the click, since the modal chooser blocks mouseClick until it is closed.
  Modal->HandleModal([&](QWidget* chooser) {
    auto* dialog = qobject_cast<QFileDialog*>(chooser);
    // Inside the lambda ASSERT leaves only the lambda; the test itself goes on to the comparisons.
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(folder);
    // QFileDialog declares accept() protected, so it is invoked by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
  });
  QTest::mouseClick(Child<QPushButton>("btnOpenFile"), Qt::LeftButton);
  EXPECT_EQ(Folder()->text(), folder);
  Main.reset();
  FreeAppManager();

  // No Configure this time: model and folder can come only from what the first session saved.
  StartWizard();
  EXPECT_EQ(SelectedDevice(), " Kelvo-A2");
  EXPECT_EQ(Folder()->text(), folder);
  EXPECT_EQ(FileStates(), QStringList({QString::fromUtf8("NK.bin=присутствует")}));
}

}  // namespace
