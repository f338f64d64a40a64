/*
 * Carries one loader job from start to end for a derived page. StartJob hooks the loader's end
 * event and runs the timer, both of which lead to the page's own handlers, and LeaveJob undoes the
 * two. InitJobPage has to come before StartJob or LeaveJob, since it creates the Timer they use.
 */
#include "ui/wince/WinJobPage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "core/Format.h"
#include "ui/wince/WinStatusImages.h"
#include "ui/wince/WinPageWait.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/Dialogs.h"
#include "ui/wizard/Images.h"

TWinJobPage::TWinJobPage(QWidget* owner, void (TWinLoader::*stop)(), TFinishedEvent finished)
    : TPage(owner), Stop(stop), Finished(finished) {}

// The loader lives on after the page: its event must not reach a page that has gone.
TWinJobPage::~TWinJobPage() { GetWinLoader().*Finished = nullptr; }

void TWinJobPage::InitJobPage(QPushButton* btnStop, QPlainTextEdit* memResult) {
  btnStop->setIcon(ButtonIcon("Stop"));
  memResult->setCursorWidth(0);
  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  Timer->setInterval(500);
  connect(Timer, &QTimer::timeout, this, [this] { GuardedCall([this] { RefreshState(); }); });
  connect(btnStop, &QPushButton::clicked, this, [this] { GuardedCall([this] { btnStopClick(); }); });
}

void TWinJobPage::StartJob(const std::function<void()>& start) {
  StopAsked = false;
  Timer->start();
  TWinLoader& loader = GetWinLoader();
  // Hooked before start runs, so that even a job that ends at once finds its handler.
  loader.*Finished = [this](TWinLoader*) { JobFinished(); };
  try {
    start();
  } catch (const std::exception& e) {
    // Stops the timer first, so that no later tick replaces the failure text.
    LeaveJob();
    ShowStartFailure(QString::fromUtf8(e.what()));
    throw;
  }
}

void TWinJobPage::LeaveJob() {
  Timer->stop();
  GetWinLoader().*Finished = nullptr;
}

void TWinJobPage::StopJob() {
  // Set before the stop, because the job's end can be handled while the stop is still waiting, and
  // that handler may read the flag.
  StopAsked = true;
  CallRepainting([this] { (GetWinLoader().*Stop)(); });
}

void TWinJobPage::btnStopClick() {
  if (AskStopOperation()) StopJob();
}

bool TWinJobPage::CloseQuery() {
  const bool answer = TPage::CloseQuery();
  if (answer) StopJob();
  return answer;
}

void ShowPercent(QProgressBar* bar, QLabel* label, int percent) {
  const int shown = std::clamp(percent, 0, 100);
  bar->setValue(shown);
  // "%.d" would print nothing at all for 0.
  label->setText(ToQString(Format("%d%%", shown)));
}

void ShowJobStatus(QLabel* image, int index, const QPlainTextEdit* memo, int raise) {
  image->setPixmap(StatusImage(index));
  // Only the height follows the memo: with its top at 200 and a raise of 6, the picture goes to y
  // 194.
  image->move(image->x(), memo->y() - raise);
}
