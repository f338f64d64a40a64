#include "ui/wince/fmuIPAddress.h"

#include "manager/AppManager.h"
#include "ui_fmuIPAddress.h"
#include "ui/wince/WinPageWait.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/Dialogs.h"

TfmIPAddress::TfmIPAddress(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmIPAddress>()) {
  ui->setupUi(this);
  connect(ui->chbDHCPEnabled, &QCheckBox::clicked, this, [this] { chbDHCPEnabledClick(); });
  connect(ui->edtIPAddress, &TIPEdit::OnChange, this, [this] { edtIPAddressChange(); });
  connect(ui->edtSubnetMask, &TIPEdit::OnChange, this, [this] { edtSubnetMaskChange(); });
}

TfmIPAddress::~TfmIPAddress() = default;

void TfmIPAddress::FormShow() {
  const TAppParamsRec& params = GetAppManager().Params.AppParams;
  // Copies: each edit's change handler stores its text back into the settings.
  const QString ip = ToQString(params.IPAddress), mask = ToQString(params.SubnetMask);
  const bool dhcp = params.DHCPEnabled;
  ui->edtIPAddress->SetText(ip);
  ui->edtSubnetMask->SetText(mask);
  ui->chbDHCPEnabled->setChecked(dhcp);
  UpdateFieldsEnabled();
  EnableNavigation();
  if (!ui->chbDHCPEnabled->isChecked()) ui->edtIPAddress->setFocus();
}

void TfmIPAddress::UpdateFieldsEnabled() {
  const bool fixed = !ui->chbDHCPEnabled->isChecked();
  ui->lblIPAddress->setEnabled(fixed);
  ui->lblSubnetMask->setEnabled(fixed);
  ui->lblInfo->setEnabled(fixed);
  ui->edtIPAddress->SetEnabled(fixed);
  ui->edtSubnetMask->SetEnabled(fixed);
  if (fixed) ui->edtIPAddress->setFocus();
}

void TfmIPAddress::chbDHCPEnabledClick() {
  UpdateFieldsEnabled();
  GetAppManager().Params.AppParams.DHCPEnabled = ui->chbDHCPEnabled->isChecked();
}

void TfmIPAddress::edtIPAddressChange() {
  GetAppManager().Params.AppParams.IPAddress = ToStdString(ui->edtIPAddress->GetText());
}

void TfmIPAddress::edtSubnetMaskChange() {
  GetAppManager().Params.AppParams.SubnetMask = ToStdString(ui->edtSubnetMask->GetText());
}

void TfmIPAddress::DoNext() {
  const bool dhcp = ui->chbDHCPEnabled->isChecked();
  const std::string ip = ToStdString(ui->edtIPAddress->GetText());
  const std::string mask = ToStdString(ui->edtSubnetMask->GetText());
  TLoaderMenu& menu = GetWinLoader().GetMenu();
  WaitRepainting([&] {
    menu.SetDHCP(dhcp);
    if (!dhcp) menu.SetIPAddress(ip, mask);
  });
}
