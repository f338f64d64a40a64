#pragma once
// Message boxes with Russian button texts, the controller's error box, and the handler
// for errors that no caller catches (slots must not let exceptions into Qt's event loop).

#include <QMessageBox>
#include <QString>
#include <exception>
#include <functional>
#include <string>

// A modal message box; returns the button pressed (QMessageBox::StandardButton).
// Owner null: owned by the application.
int MessageDlg(QWidget* owner, const QString& text, const QString& caption, QMessageBox::Icon icon,
               QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

// "Остановить операцию?" with Yes and No, No the default; true for Yes.
bool AskStopOperation();

// The box for a page's error: caption "Произошла ошибка", OK, the error icon.
void ShowErrorBox(const QString& message);

// What the toolkit's default handler does with an error nobody caught: the message in a
// box captioned with the application's title.
void ShowUnhandledError(const std::exception& error);

// Runs a handler; an error it raises goes to ShowUnhandledError (EAbort silently).
void GuardedCall(const std::function<void()>& handler);

QString ToQString(const std::string& utf8);
std::string ToStdString(const QString& text);
