#pragma once
// Wizard page "Установка связи": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmJTAGConnection;
}

class TfmJTAGConnection : public TPage {
  Q_OBJECT

 public:
  explicit TfmJTAGConnection(QWidget* owner = nullptr);
  ~TfmJTAGConnection() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmJTAGConnection> ui;
};
