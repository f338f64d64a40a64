// The folder chooser: only existing folders, the given folder pre-selected, and the
// trailing separator rule of the chosen path.

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "support/GuiTestSupport.h"
#include "ui/wizard/BrowseFolder.h"

namespace {

// One trailing separator is dropped unless it belongs to a root. "C:\" is a letter, a colon and a
// backslash and stays whole, while "C:\Images\" loses its last character. "CD:\" is one character
// too long and "1:\" starts with a digit, so both are cut like ordinary folders.
TEST(BrowseFolderTest, ChosenPathKeepsItsSeparatorOnlyAtARoot) {
  const struct {
    const char* Chosen;
    const char* Stored;
  } cases[] = {
      {"C:\\", "C:\\"},
      {"C:\\Images\\", "C:\\Images"},
      {"C:\\Images", "C:\\Images"},
      {"/", "/"},
      {"/srv/images/", "/srv/images"},
      {"/srv/images", "/srv/images"},
      {"CD:\\", "CD:"},
      {"1:\\", "1:"},  // not a drive root of three characters
  };
  for (const auto& c : cases)
    EXPECT_EQ(TBrowseFolderDlg::NormalizeChosenPath(QString::fromLatin1(c.Chosen)), QString::fromLatin1(c.Stored))
        << c.Chosen;
}

class BrowseFolderDialogTest : public ::testing::Test {
 protected:
  // Each test gets a fixture of its own, hence a new temporary folder, which is deleted with it.
  void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
  QTemporaryDir Dir;
};

TEST_F(BrowseFolderDialogTest, StartsInAnExistingFolderAndReturnsTheChoice) {
  const QString start = Dir.filePath("images");
  QDir().mkpath(start + "/model7");
  TBrowseFolderDlg dialog;
  dialog.DialogText = QString::fromUtf8("Выберите папку с файлами загрузки");
  // The trailing slash is deliberate: the chooser must still open in the folder, whose
  // absolutePath has none.
  dialog.FolderName = start + "/";
  QString startedIn, title, nameColumn, newFolder;
  // Runs inside Execute, while the dialog exists, and has to close it itself because no user is
  // there to do so. Values are gathered here and checked after Execute returns.
  dialog.OnInitialized = [&](TBrowseFolderDlg& d) {
    startedIn = d.GetDialog()->directory().absolutePath();
    title = d.GetDialog()->windowTitle();
    // Qt's own texts of the chooser come from its Russian translation.
    if (auto* view = d.GetDialog()->findChild<QTreeView*>(QStringLiteral("treeView")))
      nameColumn = view->model()->headerData(0, Qt::Horizontal).toString();
    // Looked up by Qt's internal object name; if the button is not found, newFolder stays empty
    // and the comparison below fails.
    if (auto* button = d.GetDialog()->findChild<QToolButton*>(QStringLiteral("newFolderButton")))
      newFolder = button->toolTip();
    d.GetDialog()->setDirectory(start + "/model7");
    // QFileDialog declares accept as protected, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(d.GetDialog(), "accept");
  };
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(startedIn, start);
  EXPECT_EQ(title, QString::fromUtf8("Выберите папку с файлами загрузки"));
  EXPECT_EQ(nameColumn, QString::fromUtf8("Имя"));
  EXPECT_EQ(newFolder, QString::fromUtf8("Создать папку"));
  // The choice is stored with the system's separators (backslashes on Windows).
  EXPECT_EQ(dialog.FolderName, QDir::toNativeSeparators(start + "/model7"));
}

TEST_F(BrowseFolderDialogTest, OkStaysDisabledForAPathThatIsNoFolder) {
  TBrowseFolderDlg dialog;
  dialog.FolderName = Dir.filePath("missing");
  QString startedIn;
  // Both start at the opposite of the expected result, so a callback that never ran fails the
  // test.
  bool okForMissing = true, okForFolder = false;
  dialog.OnInitialized = [&](TBrowseFolderDlg& d) {
    startedIn = d.GetDialog()->directory().absolutePath();
    auto* box = d.GetDialog()->findChild<QDialogButtonBox*>();
    QPushButton* ok = box->button(QDialogButtonBox::Open);
    if (!ok) ok = box->button(QDialogButtonBox::Ok);
    d.GetDialog()->setDirectory(Dir.path());
    // Emits the dialog's own signal, as if the selection had moved. Within one thread the
    // connected slots run before the call returns, so the button can be read on the next line.
    QMetaObject::invokeMethod(d.GetDialog(), "currentChanged", Q_ARG(QString, Dir.filePath("missing")));
    okForMissing = ok->isEnabled();
    QMetaObject::invokeMethod(d.GetDialog(), "currentChanged", Q_ARG(QString, Dir.path()));
    okForFolder = ok->isEnabled();
    d.GetDialog()->reject();
  };
  const QString before = dialog.FolderName;
  EXPECT_FALSE(dialog.Execute());
  EXPECT_NE(startedIn, QFileInfo(before).absoluteFilePath()) << "no pre-selection of a folder that does not exist";
  EXPECT_FALSE(okForMissing);
  EXPECT_TRUE(okForFolder);
  EXPECT_EQ(dialog.FolderName, before) << "Cancel leaves the folder as it was";
}

TEST_F(BrowseFolderDialogTest, RootIsReturnedWithItsSeparator) {
  // Starts away from the root, so the root in the result can only come from the choice made in the
  // callback.
  QString folder = Dir.path();
  TBrowseFolderDlg dialog;
  dialog.FolderName = folder;
  dialog.OnInitialized = [](TBrowseFolderDlg& d) {
    d.GetDialog()->setDirectory(QDir::rootPath());
    QMetaObject::invokeMethod(d.GetDialog(), "accept");
  };
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FolderName, QDir::toNativeSeparators(QDir::rootPath()));
}

}  // namespace
