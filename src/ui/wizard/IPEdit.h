#pragma once
// An IPv4 address entered as four byte fields with dots between them, in one bordered box
// that looks like a single edit. The caret moves between the fields as people expect
// while typing an address: a third digit, "." or Space goes on to the next field (a "."
// right after a third digit only ends that field), the arrows and Backspace cross the
// dots, and nothing but digits ever lands in a field. A field that gets the focus (by a
// click, Tab or the page) and the first click into it select its digits, so what is typed
// replaces them.

#include <QFrame>
#include <QLineEdit>
#include <cstdint>

#include "core/Exceptions.h"

class QLabel;

// A field whose text is no integer.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

class TIPByteEdit : public QLineEdit {
  Q_OBJECT

 public:
  // No border, the text "0", centred.
  explicit TIPByteEdit(QWidget* parent = nullptr);
};

class TIPEdit : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString Text READ GetText WRITE SetText)

 public:
  explicit TIPEdit(QWidget* parent = nullptr);

  // The four fields joined by ".".
  QString GetText() const;
  // Up to four parts separated by "."; each part's leading digits modulo 256 (0 when it has
  // none); fields without a part keep their text. "300.1.2.3" shows 44 in field 0.
  void SetText(const QString& value);

  // Field 0 is the highest byte (192.168.0.1 is 0xC0A80001). Raises EConvertError when a
  // field is no integer (an empty field, for one).
  uint32_t GetValue() const;
  void SetValue(uint32_t value);
  // The first field that is empty or holds a number above 255; -1 when all four are bytes.
  int FirstBadField() const;

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool value);

  // Places the fields and dots; grows the box first when it cannot hold four three-digit
  // fields and three dots.
  void UpdateLayout();

  TIPByteEdit* Edits[4] = {};
  QLabel* Dots[4] = {};
  QFrame* Background = nullptr;

 signals:
  void OnChange();
  void OnClick();
  void OnDblClick();
  void OnEnter();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  int IndexOf(QObject* object) const;
  void KeyDown(int index, QKeyEvent* event);
  void KeyUp();
  void FocusIn(int index, Qt::FocusReason reason);

  bool FEnabled = true;
  bool FocusInside = false;
  int Engaged = -1;  // the field clicked or typed in since it got the focus
  int Advanced = -1;  // the field a third digit has just moved to, until the next key
};
