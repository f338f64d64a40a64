/*
 * Sets up the widgets; showing the page does no more than call EnableNavigation.
 */
#include "bootloader/fmuJTAGLoad.h"

#include "ui_fmuJTAGLoad.h"

TfmJTAGLoad::TfmJTAGLoad(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmJTAGLoad>()) { ui->setupUi(this); }

TfmJTAGLoad::~TfmJTAGLoad() = default;

void TfmJTAGLoad::FormShow() { EnableNavigation(); }
