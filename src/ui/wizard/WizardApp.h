#pragma once
// Start-up of the wizard's GUI application: title, fonts, pictures, and the drain of the
// main-thread queue from the Qt event loop.

class QApplication;

// Title "Vorlink", Qt's own Russian texts, the forms' fonts ("MS Sans Serif" and "Arial"
// fall back to the metric-compatible Liberation Sans where the Windows fonts are missing),
// resources.
void InitWizardApplication(QApplication& app);

// Calls posted to the main-thread queue from any thread are run by the Qt event loop:
// each post schedules a queued drain on the GUI thread.
void ConnectMainThreadQueue();
void DisconnectMainThreadQueue();
