/*
 * Gives GUI tests one application for the whole run, and each test its own data folder, window and
 * answerer of modal windows. A timer polls for the active modal window and uses up answers or
 * handlers queued beforehand, in order; a window with nothing queued is closed and counted.
 * Teardown fails the test if that count is not zero or something queued was never used. The stored
 * choice is therefore configured before the wizard starts, and answers are queued before the click
 * that opens a box.
 */
#include "support/GuiTestSupport.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>

#include "manager/AppManager.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/WizardApp.h"
#include "ui/wizard/fmuMain.h"

namespace {
// Discovery (--gtest_list_tests) must never need a display: the platform is chosen before
// any Qt object exists, and the application is made only when tests run.
const bool kPlatformChosen = [] {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return true;
}();

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "wizard_gui_tests";
    static char* argv[] = {name, nullptr};
    App = std::make_unique<QApplication>(argc, argv);
    InitWizardApplication(*App);
    ConnectMainThreadQueue();
  }
  void TearDown() override {
    // The queue is disconnected while the application still exists.
    DisconnectMainThreadQueue();
    App.reset();
  }
  std::unique_ptr<QApplication> App;
};
::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

TModalAnswerer::TModalAnswerer() {
  (void)kPlatformChosen;
  (void)kQtEnvironment;
  // The timer also fires inside the event loop of a modal exec(), which is how a box gets answered
  // while the test's own code is blocked in it.
  Timer.setInterval(5);
  QObject::connect(&Timer, &QTimer::timeout, this, [this] { Poll(); });
  Timer.start();
}

TModalAnswerer::~TModalAnswerer() { Timer.stop(); }

void TModalAnswerer::Poll() {
  // A handled window stays ours until it has gone (it may still show for a moment after
  // its handler closed it).
  Handling.erase(std::remove_if(Handling.begin(), Handling.end(),
                                [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); }),
                 Handling.end());
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  // Without this check, a window still open at the next tick would use up the handler meant for a
  // later one.
  for (const QPointer<QWidget>& busy : Handling)
    if (busy == modal) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    TSeenBox seen{box->windowTitle(), box->text(), box->icon(),
                  box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton};
    Boxes.push_back(seen);
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    if (!BoxAnswers.empty()) {
      answer = BoxAnswers.front();
      BoxAnswers.pop_front();
    } else {
      ++Unexpected;
    }
    // The button is null for NoButton and for an answer the box does not offer; done() then ends
    // the box, so its exec() still returns.
    if (QAbstractButton* button = box->button(answer))
      button->click();
    else
      box->done(QMessageBox::NoButton);
    return;
  }
  if (Handlers.empty()) {
    ++Unexpected;
    modal->close();
    return;
  }
  // Run from a timer of its own: a handler that opens a nested modal window must leave
  // the polling timer free to fire inside that window's loop.
  auto handler = std::move(Handlers.front());
  Handlers.pop_front();
  // Marked before the handler is scheduled, since the next poll may come before the handler has
  // closed the window.
  Handling.push_back(modal);
  QPointer<QWidget> target = modal;
  // The handler is skipped if the window is destroyed first, and the call is dropped if the
  // answerer is.
  QTimer::singleShot(0, this, [handler = std::move(handler), target] {
    if (target) handler(target);
  });
}

void WizardTest::SetUp() {
  ASSERT_TRUE(Home.isValid());
  qputenv("VORLINK_HOME", QFile::encodeName(Home.path()));
  // The connection pages open and search COM ports: never the machine's own.
  QDir().mkpath(Home.filePath(QStringLiteral("no-ports")));
  qputenv("VORLINK_COM_DIR", QFile::encodeName(Home.filePath(QStringLiteral("no-ports"))));
  Modal = std::make_unique<TModalAnswerer>();
}

void WizardTest::TearDown() {
  // The window goes before the manager, and the answerer last, so a box shown during closing is
  // still counted.
  Main.reset();
  FreeAppManager();
  EXPECT_EQ(Modal->Unexpected, 0) << "a modal window nobody expected was shown";
  EXPECT_TRUE(Modal->AllAnswered()) << "an expected modal window never showed";
  Modal.reset();
  qunsetenv("VORLINK_HOME");
  qunsetenv("VORLINK_COM_DIR");
}

QString WizardTest::MakeImages(const QString& folder, const QStringList& names) {
  const QString path = Home.filePath(folder);
  QDir().mkpath(path);
  for (const QString& name : names) {
    QFile file(QDir(path).filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  }
  return path;
}

// The devices are loaded first because the folder is set on an entry found among them. A
// folderOfDevice of 0 sets no folder; another value must be a known ID, as the result is used
// unchecked.
void WizardTest::Configure(int deviceId, int taskType, int folderOfDevice, const QString& folder) {
  TAppManager& manager = GetAppManager();
  manager.LoadDevices();
  manager.Params.AppParams.DeviceID = deviceId;
  manager.Params.AppParams.TaskType = taskType;
  if (folderOfDevice != 0) manager.Devices.FindByID(folderOfDevice)->ImageFolder = folder.toStdString();
}

// The fixture owns the window; the reference lasts until teardown or the next call.
TfmMain& WizardTest::StartWizard() {
  Main = std::make_unique<TfmMain>();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
  // Active, so that the focus is tracked as for a person at the window.
  Main->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(Main.get()));
  return *Main;
}

QPushButton* WizardTest::Button(const char* name) const { return Main->findChild<QPushButton*>(QLatin1String(name)); }

TPage* WizardTest::CurrentPage() const { return Main ? Main->GetController()->CurrentPage : nullptr; }

QString WizardTest::CurrentPageName() const {
  TPage* page = CurrentPage();
  return page ? QString::fromLatin1(page->metaObject()->className()) : QString();
}

QString WizardTest::CaptionText() const { return Main->findChild<QLabel*>(QStringLiteral("lblCaption"))->text(); }

QString WizardTest::FocusName() const {
  QWidget* focus = QApplication::focusWidget();
  if (!focus) return QString();
  // Looks one level up only: an unnamed field inside a named box gives the box's name.
  if (focus->objectName().isEmpty() && focus->parentWidget()) return focus->parentWidget()->objectName();
  return focus->objectName();
}

// The click is delivered before this returns, so a modal window run by its handler holds the test
// here until the answerer deals with it.
void WizardTest::ClickNext() { QTest::mouseClick(Button("btnNext"), Qt::LeftButton); }
void WizardTest::ClickPrev() { QTest::mouseClick(Button("btnPrev"), Qt::LeftButton); }

void TUrlCatcher::Open(const QUrl& url) { Opened.push_back(url.toString()); }
