/*
 * Gives a plain widget dialog behaviour and a reversible lock on its buttons. ShowModal blocks in
 * a nested event loop, which SetModalResult or closing the window ends through ModalLoop. The lock
 * keeps its memory in each button's Tag property, so that property must not serve another purpose
 * on push buttons.
 */
#include "ui/wizard/SizeableForm.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

#include "ui/wizard/WizardApp.h"

namespace {
const char* const kTagProperty = "Tag";

// Push buttons, with or without an image; radio buttons and check boxes are left alone.
bool IsPushButton(QWidget* widget) {
  return qobject_cast<QPushButton*>(widget) != nullptr || qobject_cast<QToolButton*>(widget) != nullptr;
}
}  // namespace

TSizeableForm::TSizeableForm(QWidget* parent) : QWidget(parent) {}

TSizeableForm::~TSizeableForm() {
  if (ModalLoop) ModalLoop->exit();
}

bool TSizeableForm::event(QEvent* event) {
  if (event->type() == QEvent::Polish) ApplyFontFamilies(this);
  return QWidget::event(event);
}

int TSizeableForm::GetTag(const QWidget* widget) { return widget->property(kTagProperty).toInt(); }

void TSizeableForm::SetTag(QWidget* widget, int value) { widget->setProperty(kTagProperty, value); }

void TSizeableForm::SetButtonsEnabled(bool value) { SetButtonsEnabledIn(this, value); }

void TSizeableForm::SetButtonsEnabledIn(QWidget* parent, bool value) {
  const auto children = parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) {
    // A child window is skipped with all its contents, which is why the search takes direct
    // children and recurses.
    if (child->isWindow()) continue;
    SetButtonsEnabledIn(child, value);
    if (!IsPushButton(child)) continue;
    auto* button = static_cast<QAbstractButton*>(child);
    if (!value) {
      // Read before disabling, because Qt takes the focus away from a widget that is disabled.
      if (button->hasFocus()) FocusedButton = button;
      // A second lock finds the marked buttons disabled and leaves their tag at 1, so one unlock
      // restores them. A button disabled beforehand keeps tag 0 and stays disabled.
      if (button->isEnabled()) {
        SetTag(button, 1);
        button->setEnabled(false);
      }
    } else {
      if (GetTag(button) == 1) {
        SetTag(button, 0);
        button->setEnabled(true);
      }
      if (button == FocusedButton && button->isEnabled() && button->isVisible() && button->focusPolicy() != Qt::NoFocus)
        button->setFocus();
    }
  }
}

void TSizeableForm::SetDefaultButton(QPushButton* button) {
  if (DefaultButton && DefaultButton != button) DefaultButton->setDefault(false);
  DefaultButton = button;
  if (button) button->setDefault(true);
}

void TSizeableForm::keyPressEvent(QKeyEvent* event) {
  // Enter on the numeric keypad carries KeypadModifier, which must not count as a modifier here.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  QPushButton* target = nullptr;
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
    target = DefaultButton;
  else if (plain && event->key() == Qt::Key_Escape)
    target = CancelButton;
  if (target && target->isEnabled() && target->isVisible()) {
    target->click();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

int TSizeableForm::ShowModal() {
  setWindowFlag(Qt::Dialog, true);
  setWindowModality(Qt::ApplicationModal);
  // Reset before showing, or a result from an earlier run would hide a Cancel in closeEvent.
  ModalResult = mrNone;
  show();
  activateWindow();
  QEventLoop loop;
  ModalLoop = &loop;
  loop.exec(QEventLoop::DialogExec);
  ModalLoop = nullptr;
  hide();
  return ModalResult;
}

void TSizeableForm::SetModalResult(int value) {
  ModalResult = value;
  if (ModalLoop && value != mrNone) ModalLoop->exit();
}

void TSizeableForm::closeEvent(QCloseEvent* event) {
  if (ModalLoop) {
    // A result set before the window closes is kept; only an unset one becomes Cancel.
    if (ModalResult == mrNone) ModalResult = mrCancel;
    ModalLoop->exit();
  }
  QWidget::closeEvent(event);
}
