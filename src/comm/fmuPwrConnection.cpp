/*
 * Sets up the page's widgets; showing the page does nothing more than enable navigation.
 */
#include "comm/fmuPwrConnection.h"

#include "ui_fmuPwrConnection.h"

TfmPwrConnection::TfmPwrConnection(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmPwrConnection>()) {
  ui->setupUi(this);
}

TfmPwrConnection::~TfmPwrConnection() = default;

void TfmPwrConnection::FormShow() { EnableNavigation(); }
