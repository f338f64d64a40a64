/*
 * Builds each box through MessageDlg, which swaps in the Russian button texts before showing it
 * modally. GuardedCall is the outer frame for slots: it turns an escaping standard exception into
 * such a box.
 */
#include "ui/wizard/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>

#include "core/Exceptions.h"

// The size is passed explicitly, so a zero byte inside the string does not end the text.
QString ToQString(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

std::string ToStdString(const QString& text) { return text.toUtf8().toStdString(); }

namespace {
void SetRussianButtonTexts(QMessageBox& box) {
  static const struct {
    QMessageBox::StandardButton Button;
    const char* Text;
  } kTexts[] = {
      {QMessageBox::Ok, "OK"},
      {QMessageBox::Cancel, "Отмена"},
      {QMessageBox::Yes, "Да"},
      {QMessageBox::No, "Нет"},
      {QMessageBox::Abort, "Прервать"},
      {QMessageBox::Retry, "Повторить"},
      {QMessageBox::Ignore, "Пропустить"},
  };
  // A button the box was not given comes back null and is skipped.
  for (const auto& t : kTexts)
    if (QAbstractButton* b = box.button(t.Button)) b->setText(QString::fromUtf8(t.Text));
}
}  // namespace

int MessageDlg(QWidget* owner, const QString& text, const QString& caption, QMessageBox::Icon icon,
               QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, caption, text, buttons, owner);
  SetRussianButtonTexts(box);
  // With NoButton the choice of default is left to Qt.
  if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
  return box.exec();
}

// Escape or closing the box counts as No, so the operation goes on unless Yes is pressed.
bool AskStopOperation() {
  return MessageDlg(nullptr, QString::fromUtf8("Остановить операцию?"), QString::fromUtf8("Подтверждение"),
                    QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

void ShowErrorBox(const QString& message) {
  MessageDlg(nullptr, message, QString::fromUtf8("Произошла ошибка"), QMessageBox::Critical, QMessageBox::Ok);
}

void ShowUnhandledError(const std::exception& error) {
  MessageDlg(nullptr, QString::fromUtf8(error.what()), QApplication::applicationDisplayName(), QMessageBox::Critical,
             QMessageBox::Ok);
}

// An empty handler raises std::bad_function_call, which ends in the error box too. Exceptions not
// derived from std::exception, other than EAbort, still pass through.
void GuardedCall(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowUnhandledError(e);
  }
}
