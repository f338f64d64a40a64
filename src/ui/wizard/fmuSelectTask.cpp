/*
 * Offers three loading tasks as radio buttons and turns the choice into the next page. FormShow
 * enables what the manager can load, then SelectTask checks the button for the stored TaskType or
 * a fallback. OnChange writes the choice back to TaskType, while DoNext reads the buttons
 * themselves. SelectTask and OnChange must agree on the codes: 0 rbJTAG, 1 rbWinCE, 2 rbPwr.
 */
#include "ui/wizard/fmuSelectTask.h"

#include "ui/comm/fmuJTAGConnection.h"
#include "ui/comm/fmuPwrConnection.h"
#include "manager/AppManager.h"
#include "ui_fmuSelectTask.h"
#include "ui/wince/fmuWinConnection.h"
#include "ui/wizard/Images.h"

TfmSelectTask::TfmSelectTask(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmSelectTask>()) {
  ui->setupUi(this);
  for (QRadioButton* button : {ui->rbWinCE, ui->rbJTAG, ui->rbPwr})
    connect(button, &QRadioButton::toggled, this, [this](bool checked) {
      // Changing the choice toggles two buttons; only the newly checked one stores.
      if (checked) OnChange();
    });
}

TfmSelectTask::~TfmSelectTask() = default;

QLabel* TfmSelectTask::ImageOf(QRadioButton* button) const {
  if (button == ui->rbWinCE) return ui->imgWin;
  if (button == ui->rbJTAG) return ui->imgJTAG;
  return ui->imgPwr;
}

void TfmSelectTask::SetChoiceEnabled(QRadioButton* button, bool value) {
  button->setEnabled(value);
  // Pictures come in pairs, enabled first, in an order unlike the TaskType codes: a disabled
  // rbJTAG gets 2 + 1 = 3.
  const int pair = button == ui->rbWinCE ? 0 : button == ui->rbJTAG ? 2 : 4;
  ImageOf(button)->setPixmap(TaskImage(pair + (value ? 0 : 1)));
}

void TfmSelectTask::FormShow() {
  EnableNavigation();
  TAppManager& manager = GetAppManager();
  SetChoiceEnabled(ui->rbJTAG, manager.CanLoadBootLoader());
  SetChoiceEnabled(ui->rbWinCE, manager.CanLoadWinCE());
  SetChoiceEnabled(ui->rbPwr, manager.CanLoadPwr());
  // Must follow the enabling above, since SelectTask tests isEnabled.
  SelectTask(manager.Params.AppParams.TaskType);
}

void TfmSelectTask::SelectTask(int code) {
  QRadioButton* button = nullptr;
  switch (code) {
    case 0:
      button = ui->rbJTAG;
      break;
    case 1:
      button = ui->rbWinCE;
      break;
    case 2:
      button = ui->rbPwr;
      break;
    default:
      return;
  }
  // The first enabled button replaces a disabled one: code 2 with only rbJTAG enabled checks
  // rbJTAG, and OnChange stores 0.
  if (!button->isEnabled()) {
    button = nullptr;
    for (QRadioButton* candidate : {ui->rbWinCE, ui->rbJTAG, ui->rbPwr})
      if (candidate->isEnabled()) {
        button = candidate;
        break;
      }
  }
  if (!button) {
    // Nothing can be chosen: no stale choice of an earlier visit stays checked.
    for (QRadioButton* b : {ui->rbWinCE, ui->rbJTAG, ui->rbPwr}) {
      // Qt refuses to uncheck the checked button of an auto-exclusive group, so exclusivity is
      // lifted for the moment. TaskType keeps its value.
      b->setAutoExclusive(false);
      b->setChecked(false);
      b->setAutoExclusive(true);
    }
    return;
  }
  button->setChecked(true);
  button->setFocus();
  // Stored even when the button was checked already from an earlier visit.
  OnChange();
}

void TfmSelectTask::OnChange() {
  int& taskType = GetAppManager().Params.AppParams.TaskType;
  if (ui->rbJTAG->isChecked())
    taskType = 0;
  else if (ui->rbWinCE->isChecked())
    taskType = 1;
  else if (ui->rbPwr->isChecked())
    taskType = 2;
}

void TfmSelectTask::DoNext() {
  if (ui->rbWinCE->isChecked())
    NextPage = PageClass<TfmWinConnection>();
  else if (ui->rbJTAG->isChecked())
    NextPage = PageClass<TfmJTAGConnection>();
  else if (ui->rbPwr->isChecked())
    NextPage = PageClass<TfmPwrConnection>();
}
