#include "ui/bootloader/WorkLoadPage.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "core/Format.h"
#include "ui/wizard/Dialogs.h"
#include "ui/wizard/Images.h"

const char* const TfmWorkLoad::kNextLine = "Нажмите \"Далее\" чтобы перейти к первому шагу.";

namespace {
const char* const kNoBlocksText = "блок 0/0";

// A success counts what was read back and compared; a file written without it (the setting
// off) is named, so that nobody takes it for checked.
std::string UnverifiedNote(const TRunRecord& record) {
  std::string names;
  for (const TRunFile& file : record.Files)
    if (!file.Verified) names += (names.empty() ? "" : ", ") + file.Name;
  if (names.empty()) return "";
  return "Без проверки чтением: " + names +
         " (в параметрах выключено \"Проверять чтением все записанные данные\")";
}
}  // namespace

TfmWorkLoad::TfmWorkLoad(QWidget* owner, std::unique_ptr<IWorkLoaderLink> loader)
    : TPage(owner), Loader(std::move(loader)) {
  Timer.setInterval(500);
  connect(&Timer, &QTimer::timeout, this, [this] { GuardedCall([this] { TimerTimer(); }); });
}

TfmWorkLoad::~TfmWorkLoad() {
  // The loader lives on after the page: its event must not reach a page that has gone.
  Timer.stop();
  if (Linked) Loader->SetOnCompleted(nullptr);
}

void TfmWorkLoad::InitControls(const TLoadControls& controls) {
  Ui = controls;
  Rate.SetLabel(Ui.lblRate);
  Ui.btnStop->setIcon(ButtonIcon("Stop"));
  Ui.imgStatus->hide();
  connect(Ui.btnStop, &QPushButton::clicked, this, [this] { GuardedCall([this] { btnStopClick(); }); });
}

void TfmWorkLoad::FormShow() {
  DisableNavigation();
  EnableSettings(false);
  FormHide();
  Ui.btnStop->setEnabled(false);
  Timer.start();
  Loader->SetOnCompleted([this] { LoaderCompleted(); });
  Linked = true;
  Rate.Start(LoadFiles());
  try {
    StartLoader();
  } catch (const std::exception& e) {
    ShowStartFailure(e);
    throw;  // the controller shows it in its error box
  }
}

// No run started: the page says why, in place of whatever the previous run left in the task
// state, and offers Next at once (no completion event will come).
void TfmWorkLoad::ShowStartFailure(const std::exception& error) {
  Timer.stop();
  Rate.Clear();
  ShowLoadHeading(Ui.lblInfo, true, false);
  Ui.memInfo->setPlainText(QString::fromUtf8(error.what()));
  Ui.memInfo->appendPlainText(QString::fromUtf8(kNextLine));
  Ui.imgStatus->setPixmap(StatusImage(siFailed));
  Ui.imgStatus->show();
  UpdateButtons(false);
}

void TfmWorkLoad::FormHide() {
  Timer.stop();
  ShowLoadHeading(Ui.lblInfo, false, false);
  Rate.Clear();
  Ui.lblPercents->clear();
  Ui.ProgressBar->setValue(0);
  Ui.lblBlocks->setText(QString::fromUtf8(kNoBlocksText));
  Ui.memInfo->clear();
  Ui.imgStatus->hide();
}

void TfmWorkLoad::TimerTimer() {
  UpdateProgress();
  UpdateButtons(Loader->IsBusy());
}

void TfmWorkLoad::UpdateProgress() {
  TTaskState& state = Loader->GetTaskState();
  // Finished first: once it is seen, the message and the outcome are those of that Finish.
  const bool finished = state.GetFinished();
  const bool success = state.GetSuccess();
  const int32_t percent = state.GetPercent();
  Ui.ProgressBar->setValue(std::clamp(percent, 0, 100));
  Ui.lblPercents->setText(ToQString(Format("%d%%", std::min(percent, 100))));
  const std::string message = state.GetMessage();
  Ui.memInfo->setPlainText(ToQString(finished && !success ? WithAdvice(AdviceSite(state), message) : message));
  Ui.lblBlocks->setText(ToQString(Format("блок %d/%d", state.GetPosition(), state.GetMaximum())));
  Rate.Show(state);
  ShowLoadHeading(Ui.lblInfo, finished, success);
  Ui.imgStatus->show();
  if (state.GetStarted()) Ui.imgStatus->setPixmap(StatusImage(siBusy));
  if (finished) {
    const std::string note = success ? UnverifiedNote(Loader->GetRunRecord()) : "";
    if (!note.empty()) Ui.memInfo->appendPlainText(ToQString(note));
    Ui.memInfo->appendPlainText(QString::fromUtf8(kNextLine));
    Ui.imgStatus->setPixmap(StatusImage(success ? siDone : siFailed));
  }
}

void TfmWorkLoad::UpdateButtons(bool busy) {
  if (busy) {
    DisableNavigation();
    EnableSettings(false);
  } else {
    AllowNextOnly();
    EnableSettings(true);
  }
  Ui.btnStop->setEnabled(busy);
}

void TfmWorkLoad::LoaderCompleted() {
  UpdateProgress();
  UpdateButtons(false);
  Timer.stop();
}

void TfmWorkLoad::btnStopClick() {
  if (!AskStopOperation()) return;
  // The box's place is painted before the GUI thread waits for the run to end; the end itself
  // shows at once, since the host repaints the window on the button codes of LoaderCompleted.
  window()->repaint();
  Loader->Stop();
}

bool TfmWorkLoad::CloseQuery() {
  const bool answer = TPage::CloseQuery();
  if (answer) Loader->Stop();
  return answer;
}
