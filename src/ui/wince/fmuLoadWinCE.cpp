/*
 * Runs the Windows CE load and mirrors its task state on the page. FormShow resets the controls,
 * locks navigation and settings, gathers the parameters and starts the job; from then on the timer
 * and the job's end both go through RefreshState, which redraws the page from the state. Whether
 * the load succeeds, fails or does not start, the page then allows only Next.
 */
#include "ui/wince/fmuLoadWinCE.h"

#include <QTimer>

#include "manager/AppManager.h"
#include "manager/FailureAdvice.h"
#include "core/Format.h"
#include "core/PosDevice.h"
#include "ui_fmuLoadWinCE.h"
#include "ui/wince/WinJobPage.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/Dialogs.h"

namespace {
const char* const kNextLine = "Нажмите \"Далее\" чтобы перейти к первому шагу.";
}

TfmLoadWinCE::TfmLoadWinCE(QWidget* owner)
    : TWinJobPage(owner, &TWinLoader::StopLoad, &TWinLoader::OnLoadFinished),
      ui(std::make_unique<Ui::TfmLoadWinCE>()) {
  ui->setupUi(this);
  InitJobPage(ui->btnStop, ui->memResult);
  Rate.SetLabel(ui->lblRate);
}

TfmLoadWinCE::~TfmLoadWinCE() = default;

void TfmLoadWinCE::FormShow() {
  ResetControls();
  ui->btnStop->setEnabled(false);
  DisableNavigation();
  EnableSettings(false);  // as on the other runs: the settings stay as the load took them
  ui->lblErrors->setText(QString::fromUtf8("Ошибок: "));

  TAppManager& manager = GetAppManager();
  const TSysParamsRec& sys = manager.Params.SysParams;
  TWinLoaderParamsRec params;
  params.ImageFileName = manager.GetNKFileName();
  // The cast keeps the low byte only, so an ID of 257 would become 1; no selected device gives 0.
  params.DeviceID = manager.SelectedDevice ? static_cast<uint8_t>(manager.SelectedDevice->DeviceID) : 0;
  params.PauseBeforeLoad = sys.PauseBeforeLoad;
  params.BlockTimeout = sys.BlockTimeout;
  params.MaxRepeatCount = sys.MaxRepeatCount;
  params.WaitBootMeTimeout = sys.WaitBootMeTimeout;
  params.TftpBlockSize = sys.TftpBlockSize;
  // Set up before the job starts, since the first RefreshState already calls Rate.Show.
  Rate.Start({params.ImageFileName});
  StartJob([&] { GetWinLoader().StartLoad(params); });
}

void TfmLoadWinCE::ShowStartFailure(const QString& text) {
  Rate.Clear();
  ShowLoadHeading(ui->lblInfo, true, false);
  ui->memResult->setPlainText(text);
  ui->memResult->appendPlainText(QString::fromUtf8(kNextLine));
  ui->imgStatus->show();
  ShowJobStatus(ui->imgStatus, 1, ui->memResult, 0);
  AllowNextOnly();
}

void TfmLoadWinCE::RefreshState() {
  TTaskState& state = GetWinLoader().TaskState;
  // Finished first: once it is seen, the message and the outcome are those of that Finish.
  const bool finished = state.GetFinished();
  const bool success = state.GetSuccess();
  const std::string message = state.GetMessage();
  // Advice is added only to the text of a failed end; a running or successful job shows its
  // message as it is.
  ui->memResult->setPlainText(
      ToQString(finished && !success ? WithAdvice(TAdviceSite::WinCELoad, message) : message));
  ShowLoadHeading(ui->lblInfo, finished, success);
  Rate.Show(state);

  // Comes before the finished block, which overrides the button and the picture if both flags are
  // seen in the same pass.
  if (state.GetStarted()) {
    ui->btnStop->setEnabled(true);
    ShowJobStatus(ui->imgStatus, 0, ui->memResult, 10);
  }

  if (finished) {
    ui->btnStop->setEnabled(false);
    // Does not pile up over repeated refreshes, since setPlainText above has replaced the whole
    // text.
    ui->memResult->appendPlainText(QString::fromUtf8(kNextLine));
    AllowNextOnly();
    EnableSettings(true);
    if (success)
      ShowJobStatus(ui->imgStatus, 3, ui->memResult, 7);
    else
      ShowJobStatus(ui->imgStatus, 1, ui->memResult, 0);
  }

  ui->imgStatus->show();
  ui->lblErrors->setText(QString::fromUtf8("Ошибок: ") + QString::number(state.GetErrorCount()));
  ui->lblBlocks->setText(ToQString(Format("блок %d/%d", state.GetPosition(), state.GetMaximum())));
  ShowPercent(ui->ProgressBar, ui->lblPercents, state.GetPercent());
}

void TfmLoadWinCE::JobFinished() {
  Timer->stop();
  // Closed before RefreshState, because that call unlocks Next.
  GetWinLoader().ClosePort();
  RefreshState();
}

void TfmLoadWinCE::FormHide() {
  // Unhooks the end event first, so that JobFinished cannot draw on the controls reset below.
  LeaveJob();
  // The page is left once its load has ended: the port goes now if the end is still to be
  // handled (the connection page opens it again, and a late close must not meet that).
  GetWinLoader().ClosePort();
  ResetControls();
}

// Shared by FormShow and FormHide, so that no result of an earlier load stays on the page.
void TfmLoadWinCE::ResetControls() {
  ShowLoadHeading(ui->lblInfo, false, false);
  Rate.Clear();
  ui->ProgressBar->setValue(0);
  ui->lblBlocks->setText(QString::fromUtf8("блок 0/0"));
  ui->lblPercents->setText(QStringLiteral("0%"));
  ui->memResult->clear();
  ui->imgStatus->hide();
}
