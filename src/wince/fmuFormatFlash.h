#pragma once
// Wizard page "Форматирование flash" (the progress): starts the loader's format job when
// shown and follows its task state every 500 ms. Stop only ends the wait: the terminal
// goes on formatting, which the page says while the job runs. After a failure only Back
// is allowed.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmFormatFlash;
}
class QTimer;

class TfmFormatFlash : public TPage {
  Q_OBJECT

 public:
  explicit TfmFormatFlash(QWidget* owner = nullptr);
  ~TfmFormatFlash() override;

  // The base question; on Yes the format is stopped.
  bool CloseQuery() override;
  void DoNext() override {}

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;

 private:
  void FormHide();
  void StartFormatting();
  void TimerTimer();
  void RefreshState();
  void FormatFinished();
  void btnStopClick();

  std::unique_ptr<Ui::TfmFormatFlash> ui;
  QTimer* Timer = nullptr;
};
