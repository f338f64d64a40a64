/*
 * Builds the page from its generated form; being shown just enables the navigation.
 */
#include "wince/fmuFormatFlash.h"

#include "ui_fmuFormatFlash.h"

TfmFormatFlash::TfmFormatFlash(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmFormatFlash>()) {
  ui->setupUi(this);
}

TfmFormatFlash::~TfmFormatFlash() = default;

void TfmFormatFlash::FormShow() { EnableNavigation(); }
