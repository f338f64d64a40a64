/*
 * Sets up the page's widgets and, when the page is shown, does nothing but enable navigation.
 */
#include "comm/fmuJTAGConnection.h"

#include "ui_fmuJTAGConnection.h"

TfmJTAGConnection::TfmJTAGConnection(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmJTAGConnection>()) {
  ui->setupUi(this);
}

TfmJTAGConnection::~TfmJTAGConnection() = default;

void TfmJTAGConnection::FormShow() { EnableNavigation(); }
