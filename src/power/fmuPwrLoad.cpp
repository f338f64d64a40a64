/*
 * Builds its form at construction; FormShow starts no work, just enables navigation.
 */
#include "power/fmuPwrLoad.h"

#include "ui_fmuPwrLoad.h"

TfmPwrLoad::TfmPwrLoad(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmPwrLoad>()) { ui->setupUi(this); }

TfmPwrLoad::~TfmPwrLoad() = default;

void TfmPwrLoad::FormShow() { EnableNavigation(); }
