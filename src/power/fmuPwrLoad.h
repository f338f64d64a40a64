#pragma once
// Wizard page "Прошивка платы питания": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmPwrLoad;
}

class TfmPwrLoad : public TPage {
  Q_OBJECT

 public:
  explicit TfmPwrLoad(QWidget* owner = nullptr);
  ~TfmPwrLoad() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmPwrLoad> ui;
};
