#pragma once
// What the two Windows CE progress pages (formatting and load) share: their base page,
// the percentage in the bar and its label, the status picture beside the result text, and
// Stop's question.

#include <functional>

#include "ui/wizard/PageController.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class TWinLoader;

// A page that follows one job of the Windows CE loader: Timer refreshes it every 500 ms
// (started by the page), Stop asks and then stops the job, and so does closing the window
// on the page. Hidden by the program (not by a minimised window), the page is reset, and
// the end of its job, when it comes later, no longer reaches it: the page shown then owns
// the buttons.
class TWinJobPage : public TPage {
  Q_OBJECT

 public:
  // The base question; on Yes the job is stopped.
  bool CloseQuery() override;
  ~TWinJobPage() override;

 protected:
  using TFinishedEvent = std::function<void(TWinLoader*)> TWinLoader::*;
  // stop: the loader's stop of this page's job (it waits for the job's end); finished: the
  // loader's event for its end.
  TWinJobPage(QWidget* owner, void (TWinLoader::*stop)(), TFinishedEvent finished);
  // After setupUi: Stop's icon and click, the result text without a cursor, the timer.
  void InitJobPage(QPushButton* btnStop, QPlainTextEdit* memResult);
  // Starts the timer and, through start, the loader's job, with its end going to
  // JobFinished. A start that raises (another job has not finished) leaves no job: the page
  // shows ShowStartFailure, and the error goes on to the controller's box.
  void StartJob(const std::function<void()>& start);
  // The page is left: its timer stops and its job's end is not heard any more.
  void LeaveJob();
  virtual void RefreshState() = 0;
  virtual void JobFinished() = 0;
  virtual void ShowStartFailure(const QString& text) = 0;

  QTimer* Timer = nullptr;
  // The person stopped this page's job (set by Stop and the close question; cleared when
  // the page starts its job).
  bool StopAsked = false;

 private:
  void StopJob();
  void btnStopClick();

  void (TWinLoader::*Stop)();
  TFinishedEvent Finished;
};

// The bar and the label get the percentage capped to 0..100 (a low-level format's
// position runs far beyond its maximum of 1).
void ShowPercent(QProgressBar* bar, QLabel* label, int percent);

// Shows picture index of the progress pages' list in image, at the left of memo, raised
// above the memo's top by the given pixels.
void ShowJobStatus(QLabel* image, int index, const QPlainTextEdit* memo, int raise);
