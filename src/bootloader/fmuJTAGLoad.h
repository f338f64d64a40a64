#pragma once
// Wizard page "Запись загрузчика": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmJTAGLoad;
}

class TfmJTAGLoad : public TPage {
  Q_OBJECT

 public:
  explicit TfmJTAGLoad(QWidget* owner = nullptr);
  ~TfmJTAGLoad() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmJTAGLoad> ui;
};
