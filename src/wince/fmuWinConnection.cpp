#include "wince/fmuWinConnection.h"

#include "core/AppManager.h"
#include "core/PosDevice.h"
#include "wizard/fmuSelectDevice.h"
#include "wizard/fmuSelectTask.h"
#include "ui_fmuWinConnection.h"

TfmWinConnection::TfmWinConnection(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmWinConnection>()) { ui->setupUi(this); }

TfmWinConnection::~TfmWinConnection() = default;

void TfmWinConnection::FormShow() {
  // Back skips the task page for a model with the Windows CE task alone.
  const TPosDevice* device = GetAppManager().SelectedDevice;
  if (device && device->GetTasks() == ptWinCE)
    PrevPage = PageClass<TfmSelectDevice>();
  else
    PrevPage = PageClass<TfmSelectTask>();
  EnableNavigation();
}
