#include "ui/wince/fmuIPAddress.h"

#include "core/Exceptions.h"
#include "manager/AppManager.h"
#include "manager/FailureAdvice.h"
#include "ui_fmuIPAddress.h"
#include "ui/wince/WinPageWait.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/BusyStep.h"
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

namespace {
// Only a whole address is stored: the control reads a stored 300 back as 44 and an empty
// field as 0, so a half-typed one would come back at the next start as another address
// that Next takes. The setting keeps the last whole one meanwhile.
void StoreIfWhole(const TIPEdit* edit, std::string& setting) {
  if (edit->FirstBadField() < 0) setting = ToStdString(edit->GetText());
}
}  // namespace

void TfmIPAddress::edtIPAddressChange() {
  StoreIfWhole(ui->edtIPAddress, GetAppManager().Params.AppParams.IPAddress);
}

void TfmIPAddress::edtSubnetMaskChange() {
  StoreIfWhole(ui->edtSubnetMask, GetAppManager().Params.AppParams.SubnetMask);
}

namespace {
// An address with a field left empty (or above 255) never reaches the terminal: refused
// here, with the field focused for the correction.
void CheckWhole(TIPEdit* edit, const char* incomplete, const char* wrong) {
  const int bad = edit->FirstBadField();
  if (bad < 0) return;
  edit->Edits[bad]->setFocus();
  edit->Edits[bad]->selectAll();
  throw Exception(edit->Edits[bad]->text().isEmpty() ? incomplete : wrong);
}
}  // namespace

void TfmIPAddress::DoNext() {
  const bool dhcp = ui->chbDHCPEnabled->isChecked();
  if (!dhcp) {
    CheckWhole(ui->edtIPAddress, "IP-адрес введен не полностью: заполните все четыре числа",
               "IP-адрес введен неверно: числа адреса должны быть от 0 до 255");
    CheckWhole(ui->edtSubnetMask, "Маска подсети введена не полностью: заполните все четыре числа",
               "Маска подсети введена неверно: числа маски должны быть от 0 до 255");
  }
  const std::string ip = ToStdString(ui->edtIPAddress->GetText());
  const std::string mask = ToStdString(ui->edtSubnetMask->GetText());
  TLoaderMenu& menu = GetWinLoader().GetMenu();
  const TBusyStep busy(this);
  RunWithAdvice(TAdviceSite::EBootMenu, [&] {
    WaitRepainting([&] {
      menu.SetDHCP(dhcp);
      if (!dhcp) menu.SetIPAddress(ip, mask);
    });
  });
}
