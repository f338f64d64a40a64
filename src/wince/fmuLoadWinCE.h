#pragma once
// Wizard page "Загрузка Windows CE" (the progress): starts the loader's load job when
// shown (stamp the image, boot options, BOOTME, ARP entry, TFTP) and follows its task
// state every 500 ms: blocks, errors, percent and the final text. When the job ends the
// port is closed and only Next is allowed, back to the first page.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmLoadWinCE;
}
class QTimer;

class TfmLoadWinCE : public TPage {
  Q_OBJECT

 public:
  explicit TfmLoadWinCE(QWidget* owner = nullptr);
  ~TfmLoadWinCE() override;

  // The base question; on Yes the load is stopped.
  bool CloseQuery() override;

 protected:
  void FormShow() override;
  void hideEvent(QHideEvent* event) override;

 private:
  void FormHide();
  void TimerTimer();
  void RefreshState();
  void LoadFinished();
  void btnStopClick();

  std::unique_ptr<Ui::TfmLoadWinCE> ui;
  QTimer* Timer = nullptr;
};
