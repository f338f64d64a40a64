#pragma once
// Page 3, "Установка связи" of the boot-loader task: the COM port and rate of the boot ROM in
// "JTAG MODE", checked by reading its identifier and version, or found by a search over every
// port. The choice goes into JPortNumber and JBaudrate.

#include <memory>

#include "ui/comm/fmuSerialConnection.h"

namespace Ui {
class TfmJTAGConnection;
}

class TfmJTAGConnection : public TfmSerialConnection {
  Q_OBJECT

 public:
  explicit TfmJTAGConnection(QWidget* owner = nullptr);
  ~TfmJTAGConnection() override;

 protected:
  TConnectionSettings Settings() override;
  // "Device ID: 0x...h; Версия: ..." from the identifier and the version.
  std::string DescribeDevice() override;
  void RequireDeviceKind() override;

 private:
  std::unique_ptr<Ui::TfmJTAGConnection> ui;
};
