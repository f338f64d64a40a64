#pragma once
// The Windows CE pages' GUI tests: the wizard on a folder of its own, the COM ports of a
// vorlink-sim terminal (or of an empty folder, so no test ever sees the machine's own
// serial devices), the loader's UDP port on a free loopback port, and the sample images
// of model 7 made by the simulator.

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/GuiTestSupport.h"
#include "support/SimProcess.h"

class TPage;

class WinPagesTest : public WizardTest {
 protected:
  static constexpr int kCom = 5;

  void SetUp() override;
  void TearDown() override;

  // vorlink-sim with the EBoot console on COM5, booting only when the test switches it
  // on (PowerCycle), with short format times; extra arguments appended.
  void StartSim(const std::vector<std::string>& extra = {});
  void PowerCycle();
  // Model 7 with the simulator's images, the Windows CE task, fast time-outs, a fixed
  // address 127.0.0.1/255.0.0.0 and serial 4660; applied to the loader.
  void ConfigureWinCE();

  // Device page, task page, then the connection page (port opened).
  void GoToConnectionPage();
  // ... then the terminal switched on and the menu caught.
  void CatchMenu();
  // Clicks Next until the named page is current (each step must move), waiting where
  // Next is disabled for a while.
  void NextUntil(const char* pageClass);
  // Waits (events processed) until the loader's job has ended.
  bool WaitJobEnd(int timeoutMs = 30000);

  // A control's text on the current page (every page has its own lblInfo).
  QString Text(const char* name) const;
  TPage* Page(const char* pageClass) const;
  // Whether the label shows exactly that picture.
  static bool Shows(const QLabel* label, const QPixmap& picture);

  std::unique_ptr<SimProcess> Sim;
  std::string Images;
  uint16_t NetPort = 0;
};
