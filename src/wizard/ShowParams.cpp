/*
 * Lets the user edit the manager's parameters and applies them only when the dialog returns true.
 */
#include "wizard/ShowParams.h"

#include "core/AppManager.h"
#include "wizard/PageController.h"
#include "wizard/fmuParams.h"

bool ShowParams(TAppManager& manager) {
  if (!ShowParamsDialog(manager.Params)) return false;
  manager.ApplyParams();
  return true;
}

// The leading :: is needed because this method's name hides the free function.
void TPageController::ShowParams() { ::ShowParams(GetAppManager()); }
