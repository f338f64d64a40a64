#pragma once
// What the wizard's GUI tests share: the QApplication (offscreen unless a platform is
// named), a fresh data folder per test, and the answerer of modal windows, so that no box
// is ever left open waiting for a user.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "ui/wizard/PageController.h"

class TfmMain;
class QPushButton;

// A modal window seen by the answerer.
struct TSeenBox {
  QString Caption;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QMessageBox::StandardButton DefaultButton = QMessageBox::NoButton;
};

class TModalAnswerer : public QObject {
 public:
  TModalAnswerer();
  ~TModalAnswerer() override;

  // The next message box is answered with this button (and recorded in Boxes).
  void AnswerBox(QMessageBox::StandardButton button) { BoxAnswers.push_back(button); }
  // The next modal window of another kind goes to the handler, which must close it.
  void HandleModal(std::function<void(QWidget*)> handler) { Handlers.push_back(std::move(handler)); }

  std::vector<TSeenBox> Boxes;
  int Unexpected = 0;  // modal windows nobody asked for (closed, and counted)
  bool AllAnswered() const { return BoxAnswers.empty() && Handlers.empty(); }

 private:
  void Poll();

  QTimer Timer;
  std::deque<QMessageBox::StandardButton> BoxAnswers;
  std::deque<std::function<void(QWidget*)>> Handlers;
  std::vector<QPointer<QWidget>> Handling;
};

// A test with its own data folder (VORLINK_HOME), its own application manager and an
// answerer; at the end the wizard is closed, the manager freed and every box answered.
class WizardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Files (empty) in a folder below the data folder; returns the folder's path.
  QString MakeImages(const QString& folder, const QStringList& names);
  // The stored choice and a model's folder, as if read from the files at start-up.
  void Configure(int deviceId, int taskType, int folderOfDevice = 0, const QString& folder = QString());

  TfmMain& StartWizard();
  QPushButton* Button(const char* name) const;
  // The current page (null without a wizard) and a control on it (null without either).
  TPage* CurrentPage() const;
  template <class T>
  T* Child(const char* name) const {
    TPage* page = CurrentPage();
    return page ? page->findChild<T*>(QLatin1String(name)) : nullptr;
  }
  QString CurrentPageName() const;
  QString CaptionText() const;
  // The name of the control that has the focus (a field of an IP address box counts as
  // the box); "" when nothing has it.
  QString FocusName() const;
  void ClickNext();
  void ClickPrev();

  QTemporaryDir Home;
  std::unique_ptr<TModalAnswerer> Modal;
  std::unique_ptr<TfmMain> Main;
};

// Catches the addresses the program asks the desktop to open.
class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  std::vector<QString> Opened;

 public slots:
  void Open(const QUrl& url);
};

// The whole file; empty when it cannot be read.
inline QByteArray ReadWholeFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
