#pragma once
// Page 6, "Установка связи" of the power-board task: the COM port and rate of the board's
// loader in programming mode, checked or found by a search over every port. The choice goes
// into PwrPortNumber and PwrBaudRate.

#include <memory>

#include "ui/comm/fmuSerialConnection.h"

namespace Ui {
class TfmPwrConnection;
}

class TfmPwrConnection : public TfmSerialConnection {
  Q_OBJECT

 public:
  explicit TfmPwrConnection(QWidget* owner = nullptr);
  ~TfmPwrConnection() override;

 protected:
  TConnectionSettings Settings() override;
  // The board's own description ("связь есть"); the boot ROM raises "загрузчик терминала,
  // не плата питания".
  std::string DescribeDevice() override;
  void RequireDeviceKind() override;

 private:
  std::unique_ptr<Ui::TfmPwrConnection> ui;
};
