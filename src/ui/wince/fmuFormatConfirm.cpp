/*
 * On Next, has the loader check the image file whose name the manager gives at that moment.
 */
#include "ui/wince/fmuFormatConfirm.h"

#include "manager/AppManager.h"
#include "ui_fmuFormatConfirm.h"
#include "wince/untWinLoader.h"

TfmFormatConfirm::TfmFormatConfirm(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmFormatConfirm>()) {
  ui->setupUi(this);
}

TfmFormatConfirm::~TfmFormatConfirm() = default;

void TfmFormatConfirm::DoNext() { TWinLoader::CheckImage(GetAppManager().GetNKFileName()); }
