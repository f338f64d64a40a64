#pragma once
// Wizard page "Установка связи по COM-порту": the user picks the COM port of the
// terminal's boot console and opens it, then switches the terminal off and on; Next is
// allowed once the boot menu has been caught. Each visit reopens the port and resets the
// menu dialogue, so coming back here needs another power cycle. Choosing another port in
// the list takes back Next and the ready state until that port is opened.
//
// The loader raises OnMenuReady on the port's event thread; it reaches MenuReady on the
// GUI thread through the main-thread queue (the loader posts it there).

#include <memory>

#include "ui/wizard/PageController.h"

namespace Ui {
class TfmWinConnection;
}

class TfmWinConnection : public TPage {
  Q_OBJECT

 public:
  explicit TfmWinConnection(QWidget* owner = nullptr);
  ~TfmWinConnection() override;

  // The boot menu has become active (GUI thread).
  void MenuReady();

 protected:
  void FormShow() override;
  void FormHide() override;
  // The image is checked before the menu is given anything to change.
  void DoNext() override;

 private:
  void btnOpenPortClick();
  void cbPortNumberChange();
  void ReopenPort();
  void UpdatePortStatus();
  // The open port waits for the boot menu.
  void ShowWaiting();
  // Whether the port chosen in the list is the one the loader has open.
  bool ChosenPortIsOpen() const;
  // A port chosen in the list but not yet opened: nothing of the open one is shown for it.
  void ShowChosenPortClosed();

  std::unique_ptr<Ui::TfmWinConnection> ui;
};
