#pragma once
// Wizard page "Форматирование flash": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmFormatFlash;
}

class TfmFormatFlash : public TPage {
  Q_OBJECT

 public:
  explicit TfmFormatFlash(QWidget* owner = nullptr);
  ~TfmFormatFlash() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmFormatFlash> ui;
};
