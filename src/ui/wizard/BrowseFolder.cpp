/*
 * Runs Qt's folder dialog modally and keeps its accept button in step with the highlighted entry.
 * Execute publishes its local dialog through Dialog, and the dialog's signals reach
 * SelectionChanged, which relies on that pointer. The result is tested again, given native
 * separators and normalized before it replaces FolderName. SelectFolder wraps one such run for
 * callers that hold just a string.
 */
#include "ui/wizard/BrowseFolder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>

QString TBrowseFolderDlg::NormalizeChosenPath(const QString& path) {
  // Matches exactly a letter, a colon and a backslash: "C:" without its separator would mean the
  // current folder of that drive.
  static const QRegularExpression kDriveRoot(QStringLiteral("^[A-Za-z]:\\\\$"));
  if (path == QLatin1String("/") || kDriveRoot.match(path).hasMatch()) return path;
  // "D:\Images\" becomes "D:\Images"; just one separator goes, so "/a//" becomes "/a/".
  if (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/'))) return path.chopped(1);
  return path;
}

namespace {
bool IsExistingFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }
}  // namespace

void TBrowseFolderDlg::SelectionChanged(const QString& path) {
  // Needs Dialog set, which holds only while Execute runs. Whichever of the two standard buttons
  // the box has is switched.
  if (auto* box = Dialog->findChild<QDialogButtonBox*>()) {
    if (QPushButton* ok = box->button(QDialogButtonBox::Open)) ok->setEnabled(IsExistingFolder(path));
    if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setEnabled(IsExistingFolder(path));
  }
}

bool TBrowseFolderDlg::Execute() {
  QFileDialog dialog(Owner, DialogText);
  // SelectionChanged looks for the button box among the child widgets, and a native dialog would
  // have none.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
  dialog.setLabelText(QFileDialog::Reject, QString::fromUtf8("Отмена"));
  dialog.setLabelText(QFileDialog::LookIn, QString::fromUtf8("Папка:"));
  dialog.setLabelText(QFileDialog::FileName, QString::fromUtf8("Папка:"));
  dialog.setLabelText(QFileDialog::FileType, QString::fromUtf8("Тип:"));
  const bool preselect = IsExistingFolder(FolderName);
  if (preselect) dialog.setDirectory(FolderName);

  Dialog = &dialog;
  QObject::connect(&dialog, &QFileDialog::currentChanged, [this](const QString& path) { SelectionChanged(path); });
  QObject::connect(&dialog, &QFileDialog::directoryEntered, [this](const QString& path) { SelectionChanged(path); });
  // "Initialised": once the chooser runs its loop.
  QTimer::singleShot(0, &dialog, [this, &dialog, preselect] {
    if (const QScreen* screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      QRect frame = dialog.frameGeometry();
      frame.moveCenter(area.center());
      // Wholly on the screen, same size.
      if (frame.right() > area.right()) frame.moveRight(area.right());
      if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
      // Left and top are corrected last, so they win when the dialog is larger than the screen:
      // 1200 pixels wide on a 1024-pixel screen, it starts at the left edge and overhangs on the
      // right.
      if (frame.left() < area.left()) frame.moveLeft(area.left());
      if (frame.top() < area.top()) frame.moveTop(area.top());
      dialog.move(frame.topLeft());
    }
    // No signal has to arrive for the first button state; without a preselected folder the empty
    // path disables OK.
    SelectionChanged(preselect ? dialog.directory().absolutePath() : QString());
    if (OnInitialized) OnInitialized(*this);
  });

  const bool accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
  // The dialog is a local, so the pointer must not outlive this call.
  Dialog = nullptr;
  if (!accepted) return false;
  const QString chosen = dialog.selectedFiles().first();
  if (!IsExistingFolder(chosen)) return false;
  // Native separators come first: the drive root test knows only the backslash, and "C:/" would be
  // cut to "C:".
  FolderName = NormalizeChosenPath(QDir::toNativeSeparators(chosen));
  return true;
}

bool SelectFolder(QWidget* owner, QString& folder, const QString& title) {
  TBrowseFolderDlg dialog;
  dialog.DialogText = title;
  dialog.FolderName = folder;
  dialog.Owner = owner;
  if (!dialog.Execute()) return false;
  folder = dialog.FolderName;
  return true;
}
