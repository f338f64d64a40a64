/*
 * Owns the confirmation page's generated form and enables the navigation when it is shown.
 */
#include "wince/fmuWinLoadConfirm.h"

#include "ui_fmuWinLoadConfirm.h"

TfmWinLoadConfirm::TfmWinLoadConfirm(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmWinLoadConfirm>()) {
  ui->setupUi(this);
}

TfmWinLoadConfirm::~TfmWinLoadConfirm() = default;

void TfmWinLoadConfirm::FormShow() { EnableNavigation(); }
