/*
 * Fits the shared connection page to the power board by supplying its device, search factory,
 * advice site and settings fields, while the base drives the link.
 */
#include "ui/comm/fmuPwrConnection.h"

#include "bootloader/DeviceKind.h"
#include "manager/AppManager.h"
#include "power/PwrDevice.h"
#include "power/PwrSearchDeviceFactory.h"
#include "ui_fmuPwrConnection.h"

TfmPwrConnection::TfmPwrConnection(QWidget* owner)
    : TfmSerialConnection(owner, std::make_shared<TPwrDevice>(), std::make_unique<TPwrSearchDeviceFactory>(),
                          TAdviceSite::PowerLink),
      ui(std::make_unique<Ui::TfmPwrConnection>()) {
  ui->setupUi(this);
  InitControls(ConnectionControlsOf(*ui));
}

TfmPwrConnection::~TfmPwrConnection() = default;

TConnectionSettings TfmPwrConnection::Settings() {
  TAppParamsRec& params = GetAppManager().Params.AppParams;
  return {&params.PwrPortNumber, &params.PwrBaudRate, &params.PwrStopOnFirstFound};
}

std::string TfmPwrConnection::DescribeDevice() {
  std::string info;
  // One call fills the whole text; whatever it raises passes to the base's check, which shows it
  // in the row.
  Device->GetDeviceInfo(info);
  return info;
}

void TfmPwrConnection::RequireDeviceKind() { RequirePowerBoard(*Device); }
