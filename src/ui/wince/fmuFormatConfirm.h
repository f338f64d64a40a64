#pragma once
// Wizard page "Форматирование flash" (the notice before it): Next starts the formatting
// on the next page. It has no behaviour of its own.

#include <memory>

#include "ui/wizard/PageController.h"

namespace Ui {
class TfmFormatConfirm;
}

class TfmFormatConfirm : public TPage {
  Q_OBJECT

 public:
  explicit TfmFormatConfirm(QWidget* owner = nullptr);
  ~TfmFormatConfirm() override;

 private:
  std::unique_ptr<Ui::TfmFormatConfirm> ui;
};
