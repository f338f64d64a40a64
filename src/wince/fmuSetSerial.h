#pragma once
// Wizard page "Ввод заводского номера": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmSetSerial;
}

class TfmSetSerial : public TPage {
  Q_OBJECT

 public:
  explicit TfmSetSerial(QWidget* owner = nullptr);
  ~TfmSetSerial() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmSetSerial> ui;
};
