/*
 * A spin box that lets out-of-range integers be typed and corrects them later. validate calls such
 * text intermediate rather than invalid, while fixup and valueFromText bring it into the range.
 */
#include "ui/wizard/SpinEdit.h"

#include <QLineEdit>
#include <QRegularExpression>

namespace {
// Digits with an optional sign, or nothing (typing is never refused for the range).
bool IsIntegerInput(const QString& text) {
  static const QRegularExpression kPattern(QStringLiteral("^[+-]?[0-9]*$"));
  return kPattern.match(text).hasMatch();
}
}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
  setRange(0, 2147483647);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

// Takes the number from the text as it stands in the editor, not from the box's stored value.
int TSpinEdit::ReadValue() const { return valueFromText(lineEdit()->text()); }

QValidator::State TSpinEdit::validate(QString& input, int&) const {
  const QString text = input.trimmed();
  if (!IsIntegerInput(text)) return QValidator::Invalid;
  bool ok = false;
  const qlonglong value = text.toLongLong(&ok);
  if (ok && value >= minimum() && value <= maximum()) return QValidator::Acceptable;
  return QValidator::Intermediate;
}

void TSpinEdit::fixup(QString& input) const { input = QString::number(valueFromText(input)); }

int TSpinEdit::valueFromText(const QString& text) const {
  bool ok = false;
  // Parsed as 64 bits, so that 3000000000 can be read and clamped to 2147483647; empty text or a
  // lone sign gives the minimum.
  const qlonglong value = text.trimmed().toLongLong(&ok);
  if (!ok) return minimum();
  return static_cast<int>(std::clamp<qlonglong>(value, minimum(), maximum()));
}
