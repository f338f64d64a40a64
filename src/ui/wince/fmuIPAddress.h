#pragma once
// Wizard page "Ввод IP-адреса": DHCP or a fixed address and mask for the terminal. The
// choices are the settings DHCPEnabled, IPAddress and SubnetMask as they are typed; Next
// writes them into the boot menu, holding the GUI thread until the menu has answered.

#include <memory>

#include "ui/wizard/PageController.h"

namespace Ui {
class TfmIPAddress;
}

class TfmIPAddress : public TPage {
  Q_OBJECT

 public:
  explicit TfmIPAddress(QWidget* owner = nullptr);
  ~TfmIPAddress() override;

  // The menu's SetDHCP, then SetIPAddress without DHCP; raises the menu's errors.
  void DoNext() override;

 protected:
  void FormShow() override;

 private:
  void UpdateFieldsEnabled();
  void chbDHCPEnabledClick();
  void edtIPAddressChange();
  void edtSubnetMaskChange();

  std::unique_ptr<Ui::TfmIPAddress> ui;
};
