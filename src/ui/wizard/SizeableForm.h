#pragma once
// The base form of the wizard: the main window, the settings dialog and every page.
// SetButtonsEnabled locks and unlocks the form's push buttons without losing the state of
// those that were disabled already; ShowModal runs the form as a modal window with a
// default (Enter) and a cancel (Escape) button, like a dialog. When first polished (shown)
// the form's widgets get their fonts' families (ApplyFontFamilies).

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

class QEventLoop;

class TSizeableForm : public QWidget {
  Q_OBJECT

 public:
  enum TModalResult { mrNone = 0, mrOK = 1, mrCancel = 2 };

  explicit TSizeableForm(QWidget* parent = nullptr);
  ~TSizeableForm() override;

  // False: every enabled push button of the form is disabled and marked (tag 1);
  // true: the marked ones are enabled again. Children are treated before their parent.
  virtual void SetButtonsEnabled(bool value);
  // The button that had the focus when the buttons were last disabled.
  QPointer<QAbstractButton> FocusedButton;

  // Enter clicks the default button, Escape the cancel button (when enabled and visible).
  void SetDefaultButton(QPushButton* button);
  QPushButton* GetDefaultButton() const { return DefaultButton; }
  void SetCancelButton(QPushButton* button) { CancelButton = button; }

  // Shows the form as an application-modal window until ModalResult is set (or the window
  // is closed, which counts as Cancel); returns the result.
  int ShowModal();
  void SetModalResult(int value);
  int GetModalResult() const { return ModalResult; }

  // The integer every control carries (kept as a property of the widget).
  static int GetTag(const QWidget* widget);
  static void SetTag(QWidget* widget, int value);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetButtonsEnabledIn(QWidget* parent, bool value);

  QPointer<QPushButton> DefaultButton;
  QPointer<QPushButton> CancelButton;
  int ModalResult = mrNone;
  QEventLoop* ModalLoop = nullptr;
};
