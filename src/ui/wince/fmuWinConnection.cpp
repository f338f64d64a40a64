#include "ui/wince/fmuWinConnection.h"

#include <QSignalBlocker>

#include "comm/AsyncSerialPort.h"
#include "manager/AppManager.h"
#include "core/PosDevice.h"
#include "ui_fmuWinConnection.h"
#include "ui/wince/WinStatusImages.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/Dialogs.h"

TfmWinConnection::TfmWinConnection(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmWinConnection>()) {
  ui->setupUi(this);
  connect(ui->btnOpenPort, &QPushButton::clicked, this, [this] { GuardedCall([this] { btnOpenPortClick(); }); });
  connect(ui->cbPortNumber, &QComboBox::currentIndexChanged, this, [this] { cbPortNumberChange(); });
}

TfmWinConnection::~TfmWinConnection() {
  // The loader outlives the pages: it must not call into a page that is gone.
  GetWinLoader().OnMenuReady = nullptr;
}

void TfmWinConnection::FormShow() {
  TComPortList ports;
  GetComPortList(ports);
  {
    // Filling the list is no choice of the user's: the setting changes only below.
    const QSignalBlocker blocker(ui->cbPortNumber);
    ui->cbPortNumber->clear();
    for (const TComPortItem& port : ports) ui->cbPortNumber->addItem(ToQString(port.Name), port.Number);
  }

  // Back skips the task page for a model with the Windows CE task alone.
  // The shell's pages are found by class name, so this target needs not link the shell's.
  if (const TPosDevice* device = GetAppManager().SelectedDevice) {
    const char* prevName = device->GetTasks() == ptWinCE ? "TfmSelectDevice" : "TfmSelectTask";
    if (TPages* pages = GetPages())
      if (TPage* page = pages->FindByClassName(prevName)) PrevPage = page->metaObject();
  }

  {
    const QSignalBlocker blocker(ui->cbPortNumber);
    int index = ui->cbPortNumber->findData(GetAppManager().Params.AppParams.PortNumber);
    if (index < 0 && ui->cbPortNumber->count() > 0) index = 0;
    ui->cbPortNumber->setCurrentIndex(index);
  }
  cbPortNumberChange();

  ReopenPort();  // hides the menu picture and shows the port's state

  GetWinLoader().OnMenuReady = [this](TWinLoader*) { MenuReady(); };
}

void TfmWinConnection::FormHide() { GetWinLoader().OnMenuReady = nullptr; }

void TfmWinConnection::DoNext() { TWinLoader::CheckImage(GetAppManager().GetNKFileName()); }

void TfmWinConnection::cbPortNumberChange() {
  // With no port to choose the stored one stays (storing 0 would lose it for good).
  const int index = ui->cbPortNumber->currentIndex();
  if (index >= 0) GetAppManager().Params.AppParams.PortNumber = ui->cbPortNumber->itemData(index).toInt();
  if (!ChosenPortIsOpen())
    ShowChosenPortClosed();
  else if (GetWinLoader().GetMenu().GetState() == msMenuActive)
    MenuReady();  // the open port chosen again: its menu is still there
  else
    ShowWaiting();
}

bool TfmWinConnection::ChosenPortIsOpen() const {
  const TWinLoader& loader = GetWinLoader();
  return loader.IsPortOpen() && loader.PortNumber() == GetAppManager().Params.AppParams.PortNumber;
}

void TfmWinConnection::ShowChosenPortClosed() {
  AllowBackOnly();
  ui->imgMenuStatus->hide();
  ui->imgComStatus->setPixmap(ComStatusImage(1));
  ui->edtPortStatus->setText(QString::fromUtf8("Не открыт"));
  ui->edtStatus->hide();
  ui->lblInfo->setText(QString::fromUtf8("Нажмите \"Открыть порт\""));
}

void TfmWinConnection::btnOpenPortClick() { ReopenPort(); }

void TfmWinConnection::ReopenPort() {
  TWinLoader& loader = GetWinLoader();
  loader.GetMenu().Reset();
  AllowBackOnly();
  loader.ClosePort();
  loader.OpenPort(GetAppManager().Params.AppParams.PortNumber);
  ShowWaiting();
}

void TfmWinConnection::ShowWaiting() {
  TWinLoader& loader = GetWinLoader();
  ui->imgMenuStatus->hide();
  ui->lblInfo->setText(loader.IsPortOpen() ? QString::fromUtf8("Ожидание готовности устройства на COM") +
                                                 QString::number(loader.PortNumber()) + QStringLiteral("...")
                                           : QString());
  UpdatePortStatus();
}

void TfmWinConnection::UpdatePortStatus() {
  TWinLoader& loader = GetWinLoader();
  const bool open = loader.IsPortOpen();
  ui->edtStatus->setVisible(!open);
  ui->imgComStatus->setPixmap(ComStatusImage(open ? 0 : 1));
  ui->edtStatus->setText(ToQString(loader.PortError));
  ui->edtPortStatus->setText(ToQString(loader.PortStatus));
}

void TfmWinConnection::MenuReady() {
  // A readiness queued before the port was reopened must not count for the new opening,
  // nor one of a port that is no longer the one chosen.
  if (GetWinLoader().GetMenu().GetState() != msMenuActive || !ChosenPortIsOpen()) return;
  ui->imgMenuStatus->setPixmap(MenuStatusImage(0));
  ui->imgMenuStatus->show();
  ui->lblInfo->setText(QString::fromUtf8("Устройство готово. Нажмите \"Далее\""));
  UpdatePortStatus();
  EnableNavigation();
}
