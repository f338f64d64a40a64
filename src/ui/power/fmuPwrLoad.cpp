/*
 * Runs the power board write as a job of the shared load page: the base reaches the loader through
 * a link, and StartLoader copies the current settings into one parameter record and starts the
 * loader with it.
 */
#include "ui/power/fmuPwrLoad.h"

#include "manager/AppManager.h"
#include "power/untPwrLoader.h"
#include "ui_fmuPwrLoad.h"

TfmPwrLoad::TfmPwrLoad(QWidget* owner)
    : TfmWorkLoad(owner, std::make_unique<TWorkLoaderLink<TPwrLoader>>(&GetPwrLoader)),
      ui(std::make_unique<Ui::TfmPwrLoad>()) {
  ui->setupUi(this);
  // Needs the widgets that setupUi has just created.
  InitControls(LoadControlsOf(*ui));
}

TfmPwrLoad::~TfmPwrLoad() = default;

std::vector<std::string> TfmPwrLoad::LoadFiles() { return {GetAppManager().GetPwrFileName()}; }

TAdviceSite TfmPwrLoad::AdviceSite(const TTaskState&) { return TAdviceSite::PowerWrite; }

void TfmPwrLoad::StartLoader() {
  TAppManager& manager = GetAppManager();
  const TAppParams& settings = manager.Params;
  TPwrWriteFlashTaskParamsRec params;
  params.FileName = manager.GetPwrFileName();
  params.PortNumber = settings.AppParams.PwrPortNumber;
  params.BaudRate = settings.AppParams.PwrBaudRate;
  // The board has no time-out or repeat settings of its own.
  params.Timeout = settings.SysParams.JTimeout;
  params.MaxRepeatCount = settings.SysParams.JMaxRepeatCount;
  // With no device selected the ID is 0, as there is then no record to read it from.
  params.DeviceID = manager.SelectedDevice ? manager.SelectedDevice->DeviceID : 0;
  params.PageSize = kPwrPageSize;
  params.Verify = settings.SysParams.VerifyAll;
  GetPwrLoader().Start(params);
}
