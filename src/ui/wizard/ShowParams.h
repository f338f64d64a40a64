#pragma once
// The application manager's settings command: the settings dialog on its Params, then
// ApplyParams after OK (the new log settings take effect from the next line).

class TAppManager;

bool ShowParams(TAppManager& manager);
