#include "ui/wizard/IPEdit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include "core/Format.h"
#include "ui/wizard/Dialogs.h"

// ---- TIPByteEdit

TIPByteEdit::TIPByteEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setText(QStringLiteral("0"));
  setAlignment(Qt::AlignCenter);
}

// ---- TIPEdit

namespace {
constexpr int kInset = 1;
}

TIPEdit::TIPEdit(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  setLineWidth(1);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::NoFocus);  // not a tab stop itself: the fields are
  resize(width(), 21);

  Background = new QFrame(this);
  Background->setFrameShape(QFrame::NoFrame);
  Background->setBackgroundRole(QPalette::Base);
  Background->setAutoFillBackground(true);
  Background->setGeometry(contentsRect());

  for (int i = 0; i < 4; ++i) {
    auto* edit = new TIPByteEdit(this);
    edit->setMaxLength(3);
    edit->setBackgroundRole(QPalette::Base);
    edit->installEventFilter(this);
    connect(edit, &QLineEdit::textChanged, this, &TIPEdit::OnChange);
    Edits[i] = edit;

    auto* dot = new QLabel(QStringLiteral("."), this);
    dot->setAlignment(Qt::AlignCenter);
    dot->setBackgroundRole(QPalette::Base);
    dot->adjustSize();
    dot->installEventFilter(this);
    Dots[i] = dot;
  }
  Dots[3]->setText(QString());
  Dots[3]->hide();
  setFocusProxy(Edits[0]);
  UpdateLayout();
}

int TIPEdit::IndexOf(QObject* object) const {
  for (int i = 0; i < 4; ++i)
    if (object == Edits[i]) return i;
  return -1;
}

QString TIPEdit::GetText() const {
  QStringList parts;
  for (const TIPByteEdit* edit : Edits) parts << edit->text();
  return parts.join(QLatin1Char('.'));
}

namespace {
// Where typing goes: the start of the selection when there is one (as the system edit
// reports it), else the caret.
int Caret(const QLineEdit* edit) {
  return edit->hasSelectedText() ? static_cast<int>(edit->selectionStart()) : edit->cursorPosition();
}

// The part's leading decimal digits (with an optional minus) as a number, modulo 256 with
// the sign kept; computed digit by digit, so no length of digits can overflow.
int LeadingNumberMod256(const QString& part) {
  int pos = 0;
  bool negative = false;
  if (pos < part.size() && part[pos] == QLatin1Char('-')) {
    negative = true;
    ++pos;
  }
  int value = 0;
  for (; pos < part.size() && part[pos] >= QLatin1Char('0') && part[pos] <= QLatin1Char('9'); ++pos)
    value = (value * 10 + (part[pos].unicode() - '0')) % 256;
  return negative ? -value : value;
}
}  // namespace

void TIPEdit::SetText(const QString& value) {
  QString rest = value.trimmed() + QLatin1Char('.');
  for (int field = 0; field < 4; ++field) {
    const qsizetype dot = rest.indexOf(QLatin1Char('.'));
    if (dot < 0) break;
    Edits[field]->setText(QString::number(LeadingNumberMod256(rest.left(dot))));
    rest = rest.mid(dot + 1);
  }
}

uint32_t TIPEdit::GetValue() const {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    const int byte = Edits[i]->text().toInt(&ok, 10);
    if (!ok) throw EConvertError(Format("\"%s\" не является целым числом", ToStdString(Edits[i]->text()).c_str()));
    value |= static_cast<uint32_t>(byte) << (8 * (3 - i));
  }
  return value;
}

int TIPEdit::FirstBadField() const {
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    const int byte = Edits[i]->text().toInt(&ok, 10);
    if (!ok || byte > 255) return i;
  }
  return -1;
}

void TIPEdit::SetValue(uint32_t value) {
  for (int i = 3; i >= 0; --i) {
    Edits[i]->setText(QString::number(value & 0xFF));
    value >>= 8;
  }
}

void TIPEdit::SetEnabled(bool value) {
  setEnabled(value);
  FEnabled = value;
  for (int i = 0; i < 4; ++i) {
    Edits[i]->setEnabled(value);
    Dots[i]->setEnabled(value);
  }
}

void TIPEdit::UpdateLayout() {
  const QFontMetrics metrics(Dots[0]->font());
  // The fields keep one pixel off the frame: at a fractional scale factor (1.5) a field
  // against the frame covers the line's rounded half, and the box loses its top and right
  // borders.
  const int border = width() - contentsRect().width() + 2 * kInset;
  const int digitWidth = metrics.horizontalAdvance(QStringLiteral("000"));
  const int fieldHeight = metrics.height();
  const int dotWidth = Dots[0]->width();
  const int fieldWidth = std::max((width() - border - 3 * dotWidth) / 4, digitWidth);
  if (height() < fieldHeight + border) {
    resize(width(), fieldHeight + border);  // the resize lays out again
    if (height() < fieldHeight + border) return;
  }
  if (width() < border + 4 * fieldWidth + 3 * dotWidth) {
    resize(border + 4 * fieldWidth + 3 * dotWidth, height());
    return;
  }
  const QRect client = contentsRect().adjusted(kInset, kInset, -kInset, -kInset);
  Background->setGeometry(client);
  const int top = client.top() + (client.height() - fieldHeight) / 2;
  for (int i = 0; i < 4; ++i) {
    const int left = client.left() + i * (dotWidth + fieldWidth);
    Edits[i]->setGeometry(left, top, fieldWidth, fieldHeight);
    Dots[i]->setGeometry(left + fieldWidth, top, dotWidth, fieldHeight);
  }
}

void TIPEdit::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  UpdateLayout();
}

void TIPEdit::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  UpdateLayout();
}

bool TIPEdit::eventFilter(QObject* watched, QEvent* event) {
  const int index = IndexOf(watched);
  const bool isDot = index < 0 && watched->isWidgetType();
  switch (event->type()) {
    case QEvent::KeyPress:
      if (index >= 0) KeyDown(index, static_cast<QKeyEvent*>(event));
      break;
    case QEvent::KeyRelease:
      if (index >= 0) KeyUp();
      break;
    case QEvent::FocusIn:
      if (index >= 0) FocusIn(index, static_cast<QFocusEvent*>(event)->reason());
      break;
    case QEvent::FocusOut:
      if (index >= 0) {
        KeyUp();  // a field never stays read-only once the focus has gone
        QWidget* now = QApplication::focusWidget();
        if (static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason && !isAncestorOf(now))
          FocusInside = false;
      }
      break;
    case QEvent::MouseButtonRelease:
      if (index >= 0 && Engaged != index) {
        // The first click into a field selects it, also when the page had given it the
        // focus already; a drag that chose some digits keeps its choice; later clicks
        // place the caret.
        Engaged = index;
        if (!Edits[index]->hasSelectedText()) Edits[index]->selectAll();
      }
      if ((index >= 0 || isDot) && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) emit OnClick();
      break;
    case QEvent::MouseButtonDblClick:
      if (index >= 0 || isDot) emit OnDblClick();
      break;
    default:
      break;
  }
  return QFrame::eventFilter(watched, event);
}

void TIPEdit::FocusIn(int index, Qt::FocusReason reason) {
  // A field that gets the focus shows its digits selected (a click's release selects,
  // see eventFilter), so typing replaces them: a full field takes no digit, and "." would
  // then move on over the old ones. The window coming back to the front changes nothing.
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
    Engaged = -1;
    if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
      Advanced = -1;
    if (reason != Qt::MouseFocusReason) Edits[index]->selectAll();
  }
  if (FocusInside || reason == Qt::ActiveWindowFocusReason) {
    FocusInside = true;
    return;
  }
  // Entering the box by keyboard (or from code) starts in the first field; a click keeps
  // the field clicked.
  FocusInside = true;
  if (index != 0 && reason != Qt::MouseFocusReason) Edits[0]->setFocus(reason);
  emit OnEnter();
}

void TIPEdit::KeyDown(int index, QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Shift || key == Qt::Key_Control) return;
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return;  // the form's focus keys
  Engaged = index;
  const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
  const bool digit = key >= Qt::Key_0 && key <= Qt::Key_9;
  const bool dot = key == Qt::Key_Period || (keypad && key == Qt::Key_Comma);
  TIPByteEdit* edit = Edits[index];
  const int length = static_cast<int>(edit->text().length());

  if (key == Qt::Key_Right && index < 3 && Caret(edit) == length) {
    Edits[index + 1]->setFocus();
    Edits[index + 1]->setCursorPosition(0);
  } else if (key == Qt::Key_Left && index > 0 && Caret(edit) == 0) {
    Edits[index - 1]->setFocus();
    Edits[index - 1]->setCursorPosition(static_cast<int>(Edits[index - 1]->text().length()));
  } else if (key == Qt::Key_Backspace && index > 0 && Caret(edit) == 0 && !edit->hasSelectedText()) {
    TIPByteEdit* previous = Edits[index - 1];
    previous->setFocus();
    if (!previous->text().isEmpty()) previous->setText(previous->text().chopped(1));
    previous->setCursorPosition(static_cast<int>(previous->text().length()));
  } else if ((dot || key == Qt::Key_Space) && index == Advanced) {
    // The third digit has just moved on: the dot typed after it is already done.
  } else if ((dot || key == Qt::Key_Space) && length > 0 && index < 3) {
    Edits[index + 1]->setFocus();
    Edits[index + 1]->selectAll();
  }
  Advanced = -1;

  const bool held = (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0 ||
                    (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
  if (held || !(digit || key == Qt::Key_Backspace || key == Qt::Key_Delete)) edit->setReadOnly(true);

  if (digit && index < 3 && Caret(edit) == 2) {
    Edits[index + 1]->setFocus();
    Edits[index + 1]->selectAll();
    Advanced = index + 1;
  }
  // The key goes on to field i (read-only where its character must not land), so the
  // caret keys still move and the third digit still lands in this field.
}

void TIPEdit::KeyUp() {
  for (TIPByteEdit* edit : Edits) edit->setReadOnly(false);
}
