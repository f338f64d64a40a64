#pragma once
// Wizard page "Ввод IP-адреса": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmIPAddress;
}

class TfmIPAddress : public TPage {
  Q_OBJECT

 public:
  explicit TfmIPAddress(QWidget* owner = nullptr);
  ~TfmIPAddress() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmIPAddress> ui;
};
