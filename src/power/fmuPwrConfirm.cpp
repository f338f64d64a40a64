/*
 * Builds the form once; each FormShow enables navigation.
 */
#include "power/fmuPwrConfirm.h"

#include "ui_fmuPwrConfirm.h"

TfmPwrConfirm::TfmPwrConfirm(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmPwrConfirm>()) {
  ui->setupUi(this);
}

// Defined here, where unique_ptr can delete a complete Ui type.
TfmPwrConfirm::~TfmPwrConfirm() = default;

void TfmPwrConfirm::FormShow() { EnableNavigation(); }
