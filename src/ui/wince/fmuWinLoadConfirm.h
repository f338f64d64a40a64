#pragma once
// Wizard page "Загрузка Windows CE" (the notice before it): names the model and the image
// file that Next will send to it.

#include <memory>

#include "ui/wizard/PageController.h"

namespace Ui {
class TfmWinLoadConfirm;
}

class TfmWinLoadConfirm : public TPage {
  Q_OBJECT

 public:
  explicit TfmWinLoadConfirm(QWidget* owner = nullptr);
  ~TfmWinLoadConfirm() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmWinLoadConfirm> ui;
};
