/*
 * Fills the page from its generated form and calls EnableNavigation when shown.
 */
#include "wince/fmuIPAddress.h"

#include "ui_fmuIPAddress.h"

TfmIPAddress::TfmIPAddress(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmIPAddress>()) {
  ui->setupUi(this);
}

TfmIPAddress::~TfmIPAddress() = default;

void TfmIPAddress::FormShow() { EnableNavigation(); }
