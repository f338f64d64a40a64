#pragma once
// Page 7, "Прошивка платы питания": the reminder that the terminal must be in programming
// mode, and the file that Next will write.

#include <memory>

#include "ui/wizard/PageController.h"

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
