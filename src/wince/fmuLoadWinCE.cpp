/*
 * Creates the form's widgets at construction; FormShow then only enables the navigation.
 */
#include "wince/fmuLoadWinCE.h"

#include "ui_fmuLoadWinCE.h"

TfmLoadWinCE::TfmLoadWinCE(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmLoadWinCE>()) {
  ui->setupUi(this);
}

TfmLoadWinCE::~TfmLoadWinCE() = default;

void TfmLoadWinCE::FormShow() { EnableNavigation(); }
