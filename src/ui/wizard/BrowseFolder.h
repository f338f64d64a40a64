#pragma once
// The folder chooser: Qt's folder dialog with the rules of the system chooser it stands
// for. Only existing folders can be chosen (OK stays disabled otherwise), the given folder
// is pre-selected when it exists, and the chosen path loses a trailing separator unless
// it is a root ("C:\", "/").

#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

class TBrowseFolderDlg {
 public:
  QString DialogText;
  QString FolderName;
  QWidget* Owner = nullptr;
  std::function<void(TBrowseFolderDlg&)> OnInitialized;

  // Runs the chooser; true with FolderName set when the user confirmed.
  bool Execute();

  // While Execute runs: the chooser window.
  QFileDialog* GetDialog() const { return Dialog; }

  // The rule for the chosen path: one trailing separator removed unless the path is a
  // drive root of three characters ("C:\") or the POSIX root.
  static QString NormalizeChosenPath(const QString& path);

 private:
  void SelectionChanged(const QString& path);

  QFileDialog* Dialog = nullptr;
};

// A folder chosen by the user: folder is the start and, after true, the choice.
bool SelectFolder(QWidget* owner, QString& folder, const QString& title);
