/*
 * Fits the shared connection page to the boot ROM by supplying its device, search factory, advice
 * site and settings fields; the base runs all checks and searches through them.
 */
#include "ui/comm/fmuJTAGConnection.h"

#include "bootloader/DeviceKind.h"
#include "bootloader/JTAGDevice.h"
#include "bootloader/JTAGSearchDeviceFactory.h"
#include "manager/AppManager.h"
#include "ui_fmuJTAGConnection.h"

TfmJTAGConnection::TfmJTAGConnection(QWidget* owner)
    : TfmSerialConnection(owner, std::make_shared<TJTAGDevice>(), std::make_unique<TJTAGSearchDeviceFactory>(),
                          TAdviceSite::JTAGLink),
      ui(std::make_unique<Ui::TfmJTAGConnection>()) {
  ui->setupUi(this);
  InitControls(ConnectionControlsOf(*ui));
}

TfmJTAGConnection::~TfmJTAGConnection() = default;

TConnectionSettings TfmJTAGConnection::Settings() {
  TAppParamsRec& params = GetAppManager().Params.AppParams;
  // The base writes choices through these pointers, so they must point into the manager's own
  // record, not a copy.
  return {&params.JPortNumber, &params.JBaudrate, &params.JStopOnFirstFound};
}

std::string TfmJTAGConnection::DescribeDevice() {
  const int32_t id = Device->ReadDeviceID();
  std::string version;
  Device->ReadVersion(version);
  return TJTAGDevice::FormatDeviceInfo(id, version);
}

void TfmJTAGConnection::RequireDeviceKind() { RequireBootRom(*Device); }
