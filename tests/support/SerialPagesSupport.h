#pragma once
// What the tests of the boot-loader and power-board pages share: a simulated terminal whose
// COM folder the wizard lists, sample images made by the simulator, settings short enough for
// a search to end quickly, the way to a task's connection page, and looks at the page's rows
// and pictures.

#include <QComboBox>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/GuiTestSupport.h"
#include "support/SimProcess.h"
#include "ui/wizard/PageController.h"

class QTreeWidgetItem;

enum TTaskKind { tkBootLoader = 0, tkPower = 2 };  // TaskType of the settings
// The columns of the connection page's device list.
enum TDeviceColumn { colPort = 0, colRate = 1, colDescription = 2 };

class SerialPagesTest : public WizardTest {
 protected:
  void TearDown() override;

  // Starts the simulator and points VORLINK_COM_DIR at its ports.
  SimProcess& StartSim(std::vector<std::string> args);
  // NK.bin, NBoot.bin, EBoot.nb0 and QvPwr.bin for model 7, made by the simulator.
  QString MakeSampleImages();
  // Model 7 with its images, the task, and time-outs that keep a search short.
  void ConfigureTask(TTaskKind task, const QString& images);
  // Starts the wizard and goes to the task's connection page.
  void OpenConnectionPage();

  QString PageText(const char* memoName = "memInfo") const;
  QTreeWidgetItem* Row(const QString& port) const;
  QString RowText(const QString& port, int column) const;
  // Chooses an entry as the user does (the change handlers run).
  void Choose(const char* comboName, const QString& text);
  void Click(const char* buttonName);
  bool NextEnabled() const;
  bool PrevEnabled() const;
  bool WaitFor(const std::function<bool()>& condition, int timeoutMs);

  static bool SameImage(const QIcon& a, const QIcon& b);
  static bool SameImage(const QPixmap& a, const QPixmap& b);

  // Without it the wizard sees the empty COM folder of WizardTest: a PC without serial ports.
  std::unique_ptr<SimProcess> Sim;
};
