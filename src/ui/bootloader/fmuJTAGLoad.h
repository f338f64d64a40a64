#pragma once
// Page 5, "Запись загрузчика": writes "NBoot.bin" and "EBoot.nb0" to the boot ROM at the
// port and rate of the settings (JPortNumber, JBaudrate), with progress, Stop and result.

#include <memory>

#include "ui/bootloader/WorkLoadPage.h"

namespace Ui {
class TfmJTAGLoad;
}

class TfmJTAGLoad : public TfmWorkLoad {
  Q_OBJECT

 public:
  explicit TfmJTAGLoad(QWidget* owner = nullptr);
  ~TfmJTAGLoad() override;

 protected:
  void StartLoader() override;
  std::vector<std::string> LoadFiles() override;
  // A write that has begun erasing leaves the boot ROM without a loader.
  TAdviceSite AdviceSite(const TTaskState& state) override;

 private:
  std::unique_ptr<Ui::TfmJTAGLoad> ui;
};
