#pragma once
// An integer spin edit with a minimum and a maximum: any run of digits (with a sign) may
// be typed, and the value is brought into the range when the field loses the focus; text
// that is no integer reads as the minimum.

#include <QSpinBox>

class TSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  explicit TSpinEdit(QWidget* parent = nullptr);
  using QAbstractSpinBox::lineEdit;  // the text field, for whoever types into it

  // The value the text stands for now, brought into range (what leaving the field gives).
  int ReadValue() const;

 protected:
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  int valueFromText(const QString& text) const override;
};
