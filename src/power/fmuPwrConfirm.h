#pragma once
// Wizard page "Прошивка платы питания": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmPwrConfirm;
}

class TfmPwrConfirm : public TPage {
  Q_OBJECT

 public:
  explicit TfmPwrConfirm(QWidget* owner = nullptr);
  ~TfmPwrConfirm() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmPwrConfirm> ui;
};
