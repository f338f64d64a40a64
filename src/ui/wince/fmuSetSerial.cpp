/*
 * Takes a serial number and writes it to the boot menu. Keys are filtered as they are typed, and
 * each change that gives a valid number is stored in the settings. Next reads the field again
 * through GetSerial, so a text that never passed the key filter, such as a pasted one, is still
 * checked before the menu gets it.
 */
#include "ui/wince/fmuSetSerial.h"

#include <QKeyEvent>

#include "manager/AppManager.h"
#include "manager/FailureAdvice.h"
#include "core/Exceptions.h"
#include "ui_fmuSetSerial.h"
#include "ui/wince/WinPageWait.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/BusyStep.h"
#include "ui/wizard/Dialogs.h"

TfmSetSerial::TfmSetSerial(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmSetSerial>()) {
  ui->setupUi(this);
  ui->edtSerial->installEventFilter(this);
  connect(ui->edtSerial, &QLineEdit::textChanged, this, [this] { edtSerialChange(); });
}

TfmSetSerial::~TfmSetSerial() = default;

void TfmSetSerial::FormShow() {
  EnableNavigation();
  ui->edtSerial->setFocus();
  ui->edtSerial->setText(QString::number(GetAppManager().Params.AppParams.Serial));
  ui->edtSerial->selectAll();
}

bool TfmSetSerial::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui->edtSerial && event->type() == QEvent::KeyPress)
    return edtSerialKeyPress(static_cast<QKeyEvent*>(event));
  return TPage::eventFilter(watched, event);
}

bool TfmSetSerial::edtSerialKeyPress(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    GuardedCall([this] {
      if (TPageController* controller = GetController()) controller->Next();
    });
    return true;  // dropped after it has triggered Next
  }
  // Only keys that type a character are filtered (arrows, Delete and the like pass);
  // Ctrl+A selects, as in any field.
  if (event->matches(QKeySequence::SelectAll)) return false;
  const QString text = event->text();
  if (text.isEmpty()) return false;
  // These keys can carry a control character as their text, so the test for empty text does not
  // let them through.
  if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) return false;
  if (text.size() == 1 && (text[0] == QLatin1Char('.') || (text[0] >= QLatin1Char('0') && text[0] <= QLatin1Char('9'))))
    return false;
  return true;
}

uint16_t TfmSetSerial::GetSerial() const {
  const QString text = ui->edtSerial->text();
  bool digitsOnly = !text.isEmpty();
  for (QChar c : text) digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
  // Digits only, so at most five of them: the conversion cannot overflow.
  const int value = digitsOnly ? text.toInt() : -1;
  // A string too long for an int comes out of toInt as 0 and is refused by its length. So 65535
  // passes, 65536 fails on its value and 000001 on its length.
  if (!digitsOnly || text.size() > 5 || value > 65535) throw Exception("Введен некорректный серийный номер");
  return static_cast<uint16_t>(value);
}

// An unusable text, even an empty one, leaves the setting at the last valid number: typing 70000
// digit by digit leaves 7000 stored.
void TfmSetSerial::edtSerialChange() {
  try {
    GetAppManager().Params.AppParams.Serial = GetSerial();
  } catch (const Exception&) {
  }
}

void TfmSetSerial::DoNext() {
  // Read before anything else, so that a bad number raises while the loader and the menu are still
  // untouched.
  const uint16_t serial = GetSerial();
  TWinLoader& loader = GetWinLoader();
  loader.Serial = serial;
  TLoaderMenu& menu = loader.GetMenu();
  const TBusyStep busy(this);
  RunWithAdvice(TAdviceSite::EBootMenu, [&] {
    WaitRepainting([&] {
      menu.SetMACSerial(serial);
      menu.SelectW();
    });
  });
}
