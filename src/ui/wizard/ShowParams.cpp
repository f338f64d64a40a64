/*
 * Joins the settings dialog to the step that applies its result, for the wizard and other callers.
 */
#include "ui/wizard/ShowParams.h"

#include "manager/AppManager.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/fmuParams.h"

bool ShowParams(TAppManager& manager) {
  if (!ShowParamsDialog(manager.Params)) return false;
  manager.ApplyParams();
  return true;
}

// The leading :: selects the free function; the bare name would find this method.
void TPageController::ShowParams() { ::ShowParams(GetAppManager()); }
