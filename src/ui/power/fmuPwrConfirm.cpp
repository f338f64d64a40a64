/*
 * Shows the name of the power board file, read afresh from the manager and replacing the old text
 * each time FormShow runs.
 */
#include "ui/power/fmuPwrConfirm.h"

#include "manager/AppManager.h"
#include "ui_fmuPwrConfirm.h"
#include "ui/wizard/Dialogs.h"

TfmPwrConfirm::TfmPwrConfirm(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmPwrConfirm>()) {
  ui->setupUi(this);
}

TfmPwrConfirm::~TfmPwrConfirm() = default;

void TfmPwrConfirm::FormShow() {
  ui->memInfo->clear();
  ui->memInfo->appendPlainText(QStringLiteral("  ") + ToQString(GetAppManager().GetPwrFileName()));
}
