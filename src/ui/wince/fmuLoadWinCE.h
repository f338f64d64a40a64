#pragma once
// Wizard page "Загрузка Windows CE" (the progress): starts the loader's load job when
// shown (stamp the image, boot options, BOOTME, ARP entry, TFTP) and follows its task
// state every 500 ms: blocks, errors, percent, rate and time left, and the final text (with
// advice where the cause is known). When the job ends the port is closed and only Next is
// allowed, back to the first page.

#include <memory>

#include "ui/wince/WinJobPage.h"
#include "ui/wizard/RunProgress.h"

namespace Ui {
class TfmLoadWinCE;
}

class TfmLoadWinCE : public TWinJobPage {
  Q_OBJECT

 public:
  explicit TfmLoadWinCE(QWidget* owner = nullptr);
  ~TfmLoadWinCE() override;


 protected:
  void FormShow() override;

 private:
  void FormHide() override;
  void RefreshState() override;
  void JobFinished() override;
  void ShowStartFailure(const QString& text) override;
  void ResetControls();

  std::unique_ptr<Ui::TfmLoadWinCE> ui;
  TRunRateLabel Rate;
};
