#pragma once
// Page 8, "Прошивка платы питания": writes "QvPwr.bin" to the power board at the port and
// rate of the settings (PwrPortNumber, PwrBaudRate), with progress, Stop and result.

#include <memory>

#include "ui/bootloader/WorkLoadPage.h"

namespace Ui {
class TfmPwrLoad;
}

class TfmPwrLoad : public TfmWorkLoad {
  Q_OBJECT

 public:
  explicit TfmPwrLoad(QWidget* owner = nullptr);
  ~TfmPwrLoad() override;

 protected:
  void StartLoader() override;
  std::vector<std::string> LoadFiles() override;
  TAdviceSite AdviceSite(const TTaskState& state) override;

 private:
  std::unique_ptr<Ui::TfmPwrLoad> ui;
};
