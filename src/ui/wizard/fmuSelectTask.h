#pragma once
// Page 2: the task, among those the chosen model supports and whose files are present.
// The choice is stored in TaskType at once (also a fallback chosen by the page itself).

#include <memory>

#include "ui/wizard/PageController.h"

namespace Ui {
class TfmSelectTask;
}
class QLabel;
class QRadioButton;

class TfmSelectTask : public TPage {
  Q_OBJECT

 public:
  explicit TfmSelectTask(QWidget* owner = nullptr);
  ~TfmSelectTask() override;

  void DoNext() override;
  // Enables or disables a choice; its row shows the picture of an (un)available task.
  void SetChoiceEnabled(QRadioButton* button, bool value);
  // Task code as in TaskType (0 boot loader, 1 Windows CE, 2 power board); a disabled
  // choice falls back to the first enabled of Windows CE, boot loader, power board.
  void SelectTask(int code);

 protected:
  void FormShow() override;

 private:
  void OnChange();
  QLabel* ImageOf(QRadioButton* button) const;

  std::unique_ptr<Ui::TfmSelectTask> ui;
};
