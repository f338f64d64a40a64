#include "wince/fmuWinConnection.h"

#include "core/AppManager.h"
#include "core/PosDevice.h"
#include "ui_fmuWinConnection.h"

TfmWinConnection::TfmWinConnection(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmWinConnection>()) {
  ui->setupUi(this);
}

TfmWinConnection::~TfmWinConnection() = default;

void TfmWinConnection::FormShow() {
  // Back skips the task page for a model with the Windows CE task alone.
  // The shell's pages are found by class name, so this target needs not link the shell's.
  const TPosDevice* device = GetAppManager().SelectedDevice;
  const char* prevName = device && device->GetTasks() == ptWinCE ? "TfmSelectDevice" : "TfmSelectTask";
  if (TPages* pages = GetPages())
    if (TPage* page = pages->FindByClassName(prevName)) PrevPage = page->metaObject();
  EnableNavigation();
}
