#pragma once
// What the two load pages of the command protocol share (boot loader, power board): the run
// starts when the page is shown, a 500 ms timer shows its progress, texts and picture, Stop
// asks first, and the end of the run offers Next back to the first page. The derived page
// names its loader and starts it with the parameters from the settings.
//
// Threads: everything on the GUI thread. The run writes only the loader's TaskState, read
// here from the timer and from LoaderCompleted. Stop blocks the GUI thread until the run has
// ended (a command stuck on the line is broken off by the device's Cancel, so it is short);
// LoaderCompleted comes inside that wait, and the window is repainted on its button codes.

#include <QPixmap>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/TaskState.h"
#include "core/RunJournal.h"
#include "manager/FailureAdvice.h"
#include "ui/wizard/RunProgress.h"
#include "ui/wizard/PageController.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// A load page's view of its loader (TJTAGLoader and TPwrLoader have the same face). The
// loader is reached through its accessor each time, so it is made on first use only.
class IWorkLoaderLink {
 public:
  virtual ~IWorkLoaderLink() = default;
  virtual TTaskState& GetTaskState() = 0;
  // The current or last run's record: its files and whether each was read back.
  virtual const TRunRecord& GetRunRecord() = 0;
  virtual bool IsBusy() = 0;
  virtual void Stop() = 0;
  // nullptr: no event.
  virtual void SetOnCompleted(std::function<void()> handler) = 0;
};

template <class TLoader>
class TWorkLoaderLink : public IWorkLoaderLink {
 public:
  explicit TWorkLoaderLink(TLoader& (*getLoader)()) : GetLoader(getLoader) {}
  TTaskState& GetTaskState() override { return GetLoader().TaskState; }
  const TRunRecord& GetRunRecord() override { return GetLoader().GetRunRecord(); }
  bool IsBusy() override { return GetLoader().IsBusy(); }
  void Stop() override { GetLoader().Stop(); }
  void SetOnCompleted(std::function<void()> handler) override {
    if (handler)
      GetLoader().OnCompleted = [handler = std::move(handler)](TLoader*) { handler(); };
    else
      GetLoader().OnCompleted = nullptr;
  }

 private:
  TLoader& (*GetLoader)();
};

// The controls of the form that the shared code drives.
struct TLoadControls {
  QLabel* lblInfo = nullptr;  // the heading
  QProgressBar* ProgressBar = nullptr;
  QLabel* lblPercents = nullptr;
  QLabel* lblBlocks = nullptr;
  QPushButton* btnStop = nullptr;
  QLabel* imgStatus = nullptr;
  QPlainTextEdit* memInfo = nullptr;
  QLabel* lblRate = nullptr;  // rate and time left
};

template <class TUi>
TLoadControls LoadControlsOf(TUi& ui) {
  return {ui.lblInfo, ui.ProgressBar, ui.lblPercents, ui.lblBlocks, ui.btnStop, ui.imgStatus, ui.memInfo, ui.lblRate};
}

// StatusImage (wizard/Images) of the load pages: 0 run in progress, 1 run failed, 2 a warning
// (not used by these pages), 3 run succeeded.
enum TStatusImage { siBusy = 0, siFailed = 1, siWarning = 2, siDone = 3 };

class TfmWorkLoad : public TPage {
  Q_OBJECT

 public:
  ~TfmWorkLoad() override;

  // The base question; Yes also stops the run (and waits for its end).
  bool CloseQuery() override;

  void UpdateProgress();
  void UpdateButtons(bool busy);
  void LoaderCompleted();

  static const char* const kNextLine;
  bool IsTimerActive() const { return Timer.isActive(); }

 protected:
  TfmWorkLoad(QWidget* owner, std::unique_ptr<IWorkLoaderLink> loader);
  // After setupUi: the controls, their pictures and the handlers.
  void InitControls(const TLoadControls& controls);
  void FormShow() override;
  void FormHide() override;

  // The loader's Start with the parameters from the settings; raises as Start does.
  virtual void StartLoader() = 0;
  // The image files the run writes (their sizes are its bytes).
  virtual std::vector<std::string> LoadFiles() = 0;
  // Where the advice after a failed run comes from; the run's state tells how far it got.
  virtual TAdviceSite AdviceSite(const TTaskState& state) = 0;

  std::unique_ptr<IWorkLoaderLink> Loader;

 private:
  void TimerTimer();
  void btnStopClick();
  void ShowStartFailure(const std::exception& error);

  TLoadControls Ui;
  TRunRateLabel Rate;
  QTimer Timer;
  bool Linked = false;  // the loader's OnCompleted is this page's
};
