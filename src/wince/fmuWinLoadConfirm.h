#pragma once
// Wizard page "Загрузка Windows CE": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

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
