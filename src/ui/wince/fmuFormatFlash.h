#pragma once
// Wizard page "Форматирование flash" (the progress): starts the loader's format job when
// shown and follows its task state every 500 ms. Stop only ends the wait: the terminal
// goes on formatting, which the page says while the job runs. After a failure only Back
// is allowed.

#include <memory>

#include "ui/wince/WinJobPage.h"

namespace Ui {
class TfmFormatFlash;
}

class TfmFormatFlash : public TWinJobPage {
  Q_OBJECT

 public:
  explicit TfmFormatFlash(QWidget* owner = nullptr);
  ~TfmFormatFlash() override;

 protected:
  void FormShow() override;

 private:
  void FormHide() override;
  void StartFormatting();
  void RefreshState() override;
  void JobFinished() override;
  void ShowStartFailure(const QString& text) override;

  std::unique_ptr<Ui::TfmFormatFlash> ui;
};
