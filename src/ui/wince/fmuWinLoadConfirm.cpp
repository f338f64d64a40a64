/*
 * Rebuilds the notice from the manager's currently selected device on each showing, so a model
 * changed earlier in the wizard is reflected here.
 */
#include "ui/wince/fmuWinLoadConfirm.h"

#include "manager/AppManager.h"
#include "core/PosDevice.h"
#include "ui_fmuWinLoadConfirm.h"
#include "ui/wizard/Dialogs.h"

TfmWinLoadConfirm::TfmWinLoadConfirm(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmWinLoadConfirm>()) {
  ui->setupUi(this);
  // A zero width hides the caret in the memo.
  ui->memInfo->setCursorWidth(0);
}

TfmWinLoadConfirm::~TfmWinLoadConfirm() = default;

void TfmWinLoadConfirm::FormShow() {
  ui->memInfo->clear();
  const TPosDevice* device = GetAppManager().SelectedDevice;
  // With no model selected the memo stays empty.
  if (!device) return;
  // The folder joined to the file name with this system's separator.
  ui->memInfo->appendPlainText(QString::fromUtf8("В \"") + ToQString(device->DeviceName) +
                               QString::fromUtf8("\" будет загружен образ: ") + ToQString(device->GetNKFileName()));
}
