#pragma once
// Wizard page "Ввод заводского номера": the terminal's factory number, 0 to 65535. Next
// writes it into the boot menu as the last two bytes of the MAC address and keeps it in
// the loader for the image stamp; the GUI thread waits until the menu has answered.

#include <memory>

#include "ui/wizard/PageController.h"

namespace Ui {
class TfmSetSerial;
}

class TfmSetSerial : public TPage {
  Q_OBJECT

 public:
  explicit TfmSetSerial(QWidget* owner = nullptr);
  ~TfmSetSerial() override;

  // The typed number; raises "Введен некорректный серийный номер" for anything else.
  uint16_t GetSerial() const;
  void DoNext() override;

 protected:
  void FormShow() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // True when the key is to be dropped.
  bool edtSerialKeyPress(QKeyEvent* event);
  void edtSerialChange();

  std::unique_ptr<Ui::TfmSetSerial> ui;
};
