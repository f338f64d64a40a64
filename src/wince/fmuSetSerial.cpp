/*
 * Lays out the generated form once, then enables navigation on being shown.
 */
#include "wince/fmuSetSerial.h"

#include "ui_fmuSetSerial.h"

TfmSetSerial::TfmSetSerial(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmSetSerial>()) {
  ui->setupUi(this);
}

TfmSetSerial::~TfmSetSerial() = default;

void TfmSetSerial::FormShow() { EnableNavigation(); }
