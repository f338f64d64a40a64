/*
 * Shows which two boot files are about to be written, asking the manager for their names on each
 * visit.
 */
#include "ui/bootloader/fmuJTAGConfirm.h"

#include "manager/AppManager.h"
#include "ui_fmuJTAGConfirm.h"
#include "ui/wizard/Dialogs.h"

TfmJTAGConfirm::TfmJTAGConfirm(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmJTAGConfirm>()) {
  ui->setupUi(this);
}

TfmJTAGConfirm::~TfmJTAGConfirm() = default;

void TfmJTAGConfirm::FormShow() {
  const TAppManager& manager = GetAppManager();
  // The box outlives the visit, so without clearing a second visit would append both names again.
  ui->memInfo->clear();
  ui->memInfo->appendPlainText(QStringLiteral("    [NBoot]: ") + ToQString(manager.GetNBootFileName()));
  ui->memInfo->appendPlainText(QString());
  ui->memInfo->appendPlainText(QStringLiteral("    [EBoot]: ") + ToQString(manager.GetEBootFileName()));
}
