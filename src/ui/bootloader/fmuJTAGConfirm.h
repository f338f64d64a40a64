#pragma once
// Page 4, "Запись загрузчика": the reminder that the terminal must be in "JTAG MODE", and the
// two files that Next will write.

#include <memory>

#include "ui/wizard/PageController.h"

namespace Ui {
class TfmJTAGConfirm;
}

class TfmJTAGConfirm : public TPage {
  Q_OBJECT

 public:
  explicit TfmJTAGConfirm(QWidget* owner = nullptr);
  ~TfmJTAGConfirm() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmJTAGConfirm> ui;
};
