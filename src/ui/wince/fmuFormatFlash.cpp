#include "ui/wince/fmuFormatFlash.h"

#include <QTimer>

#include "manager/AppManager.h"
#include "manager/FailureAdvice.h"
#include "ui_fmuFormatFlash.h"
#include "ui/wince/WinJobPage.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/Dialogs.h"

namespace {
constexpr int kStatusRaise = 6;
}

TfmFormatFlash::TfmFormatFlash(QWidget* owner)
    : TWinJobPage(owner, &TWinLoader::StopFormat, &TWinLoader::OnFormatFinished),
      ui(std::make_unique<Ui::TfmFormatFlash>()) {
  ui->setupUi(this);
  InitJobPage(ui->btnStop, ui->memResult);
}

TfmFormatFlash::~TfmFormatFlash() = default;

void TfmFormatFlash::FormShow() {
  FormHide();
  ui->btnStop->setEnabled(false);
  StartFormatting();
}

void TfmFormatFlash::StartFormatting() {
  // Not only from the first refresh on: a Next within its 500 ms would leave the format
  // running behind the load page, whose start a running job refuses.
  DisableNavigation();
  const TSysParamsRec& sys = GetAppManager().Params.SysParams;
  StartJob([&] { GetWinLoader().StartFormat(sys.FormatFlashTimeout, sys.FullFormatFlash); });
}

void TfmFormatFlash::ShowStartFailure(const QString& text) {
  ui->memResult->setPlainText(text);
  ui->imgStatus->show();
  ShowJobStatus(ui->imgStatus, 1, ui->memResult, kStatusRaise);
  AllowBackOnly();
}

void TfmFormatFlash::RefreshState() {
  TTaskState& state = GetWinLoader().TaskState;
  // Finished first: once it is seen, the message and the outcome are those of that Finish.
  const bool finished = state.GetFinished();
  const bool success = state.GetSuccess();
  // The low-level format knows no end: its maximum is 1 and its position counts the
  // waits. A busy bar for it, not a bar full from its first second on.
  const bool lowLevel = state.GetMaximum() <= 1;
  const QString message = ToQString(state.GetMessage());
  ui->memResult->setPlainText(message);
  ui->imgStatus->show();
  if (!finished && state.GetStarted() && lowLevel) {
    ui->ProgressBar->setRange(0, 0);
    ui->lblPercents->clear();
  } else {
    ui->ProgressBar->setRange(0, 100);
    ShowPercent(ui->ProgressBar, ui->lblPercents, lowLevel ? 0 : state.GetPercent());
  }

  if (state.GetStarted()) {
    ui->memResult->appendPlainText(QString::fromUtf8(
        "Внимание! Нажатие на кнопку \"Прервать\" прервет ожидание, но не остановит процесс форматирования"));
    DisableNavigation();
    EnableSettings(false);
    ui->btnStop->setEnabled(true);
    ShowJobStatus(ui->imgStatus, 0, ui->memResult, kStatusRaise);
  }

  if (finished) {
    EnableSettings(true);
    ui->memResult->setPlainText(message);
    ui->btnStop->setEnabled(false);
    if (success) {
      ui->memResult->appendPlainText(QString::fromUtf8("Нажмите \"Далее\""));
      EnableNavigation();
      ShowJobStatus(ui->imgStatus, 3, ui->memResult, kStatusRaise);
      ShowPercent(ui->ProgressBar, ui->lblPercents, 100);
    } else {
      // Stop ends the wait only: the terminal formats on.
      if (StopAsked)
        ui->memResult->appendPlainText(QString::fromUtf8(
            "Терминал может еще некоторое время продолжать форматирование: подождите, прежде чем выключать его."));
      else
        ui->memResult->setPlainText(ToQString(WithAdvice(TAdviceSite::EBootMenu, state.GetMessage())));
      AllowBackOnly();
      ShowJobStatus(ui->imgStatus, 1, ui->memResult, kStatusRaise);
    }
  }
}

void TfmFormatFlash::JobFinished() {
  Timer->stop();
  RefreshState();
}

void TfmFormatFlash::FormHide() {
  LeaveJob();
  ui->memResult->clear();
  ui->lblPercents->setText(QStringLiteral("0%"));
  ui->ProgressBar->setRange(0, 100);
  ui->ProgressBar->setValue(0);
  ui->imgStatus->hide();
}
