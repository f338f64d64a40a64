#pragma once
// Wizard page "Запись загрузчика": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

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
