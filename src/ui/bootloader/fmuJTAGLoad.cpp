/*
 * Binds the shared load page to the boot ROM loader. The constructor gives the base a link that
 * calls GetJTAGLoader on each use, and StartLoader gathers files, line settings and limits into
 * one record for Start.
 */
#include "ui/bootloader/fmuJTAGLoad.h"

#include "bootloader/untJTAGLoader.h"
#include "manager/AppManager.h"
#include "ui_fmuJTAGLoad.h"

TfmJTAGLoad::TfmJTAGLoad(QWidget* owner)
    : TfmWorkLoad(owner, std::make_unique<TWorkLoaderLink<TJTAGLoader>>(&GetJTAGLoader)),
      ui(std::make_unique<Ui::TfmJTAGLoad>()) {
  ui->setupUi(this);
  // setupUi must run first, because LoadControlsOf copies widget pointers that it creates.
  InitControls(LoadControlsOf(*ui));
}

TfmJTAGLoad::~TfmJTAGLoad() = default;

std::vector<std::string> TfmJTAGLoad::LoadFiles() {
  return {GetAppManager().GetNBootFileName(), GetAppManager().GetEBootFileName()};
}

TAdviceSite TfmJTAGLoad::AdviceSite(const TTaskState& state) {
  return BootLoaderRunSite(state);
}

void TfmJTAGLoad::StartLoader() {
  TAppManager& manager = GetAppManager();
  const TAppParams& settings = manager.Params;
  TJTAGLoaderParamsRec params;
  params.NBootFileName = manager.GetNBootFileName();
  params.EBootFileName = manager.GetEBootFileName();
  params.PortNumber = settings.AppParams.JPortNumber;
  params.BaudRate = settings.AppParams.JBaudrate;
  params.Timeout = settings.SysParams.JTimeout;
  params.MaxRepeatCount = settings.SysParams.JMaxRepeatCount;
  // With no device selected the run gets DeviceID 0 instead of following a null pointer.
  params.DeviceID = manager.SelectedDevice ? manager.SelectedDevice->DeviceID : 0;
  params.VerifyAll = settings.SysParams.VerifyAll;
  GetJTAGLoader().Start(params);
}
