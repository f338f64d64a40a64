#pragma once
// Wizard page "Загрузка Windows CE": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmLoadWinCE;
}

class TfmLoadWinCE : public TPage {
  Q_OBJECT

 public:
  explicit TfmLoadWinCE(QWidget* owner = nullptr);
  ~TfmLoadWinCE() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmLoadWinCE> ui;
};
