#pragma once
// Wizard page "Форматирование flash" (the notice before it): Next starts the formatting
// on the next page, once the image has been checked again (it may have changed since the
// connection page): a terminal is never formatted for an image that cannot be loaded.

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

 protected:
  void DoNext() override;

 private:
  std::unique_ptr<Ui::TfmFormatConfirm> ui;
};
