#include "ui/wince/fmuFormatConfirm.h"

#include "ui_fmuFormatConfirm.h"

TfmFormatConfirm::TfmFormatConfirm(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmFormatConfirm>()) {
  ui->setupUi(this);
}

TfmFormatConfirm::~TfmFormatConfirm() = default;
