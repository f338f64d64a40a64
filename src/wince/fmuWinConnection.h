#pragma once
// Wizard page "Установка связи по COM-порту": the page exists in the wizard's graph, its work is not built
// yet, and it says so plainly; it neither opens a port nor reports any progress.

#include <memory>

#include "wizard/PageController.h"

namespace Ui {
class TfmWinConnection;
}

class TfmWinConnection : public TPage {
  Q_OBJECT

 public:
  explicit TfmWinConnection(QWidget* owner = nullptr);
  ~TfmWinConnection() override;

 protected:
  void FormShow() override;

 private:
  std::unique_ptr<Ui::TfmWinConnection> ui;
};
