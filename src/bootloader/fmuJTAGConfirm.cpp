/*
 * Sets up the page's widgets; the destructor sits here, where the Ui class is complete.
 */
#include "bootloader/fmuJTAGConfirm.h"

#include "ui_fmuJTAGConfirm.h"

TfmJTAGConfirm::TfmJTAGConfirm(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmJTAGConfirm>()) {
  ui->setupUi(this);
}

TfmJTAGConfirm::~TfmJTAGConfirm() = default;

void TfmJTAGConfirm::FormShow() { EnableNavigation(); }
