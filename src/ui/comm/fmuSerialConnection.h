#pragma once
// What the two connection pages of the command protocol share (boot ROM, power board): the
// port and rate lists, the check of the link, the rate change, the search over every port,
// and Next only when the link answers. The chosen port and rate go into the settings, where
// the load pages find them. A derived page brings its form, its device, its search factory,
// its settings fields and the description of a device that answered.
//
// Threads: every handler runs on the GUI thread, and so do the check, the rate change and
// Next (one exchange each, the page locked meanwhile). The search runs on the manager's and
// the tasks' threads; the page reads their state only from Timer and SearchDone, and its own
// device holds no port while a search runs.

#include <QIcon>
#include <QTimer>
#include <memory>
#include <string>

#include "bootloader/LoadDeviceIntf.h"
#include "comm/SearchManager.h"
#include "manager/FailureAdvice.h"
#include "ui/wizard/PageController.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The controls of the form that the shared code drives (both forms have them all).
struct TConnectionControls {
  QComboBox* cbPortNumber = nullptr;
  QComboBox* cbBaudrate = nullptr;
  QPushButton* btnCheckConnection = nullptr;
  QPushButton* btnSetBaudRate = nullptr;
  QLabel* imgInfo = nullptr;
  QCheckBox* chkStopOnFirstFound = nullptr;
  QTreeWidget* lvDevice = nullptr;
  QPushButton* btnFindDevice = nullptr;
  QPushButton* btnStopSearch = nullptr;
  QPushButton* btnSelectAll = nullptr;
  QPushButton* btnUnSelectAll = nullptr;
  QLabel* lblAdvice = nullptr;  // what to do after a failed check
};

template <class TUi>
TConnectionControls ConnectionControlsOf(TUi& ui) {
  return {ui.cbPortNumber,        ui.cbBaudrate, ui.btnCheckConnection, ui.btnSetBaudRate,
          ui.imgInfo,             ui.chkStopOnFirstFound, ui.lvDevice,  ui.btnFindDevice,
          ui.btnStopSearch,       ui.btnSelectAll,        ui.btnUnSelectAll,    ui.lblAdvice};
}

// The settings a page keeps its choice in.
struct TConnectionSettings {
  int32_t* PortNumber;
  int32_t* BaudRate;
  bool* StopOnFirstFound;
};

// Row pictures of the list.
enum TRowImage { riFailure = 0, riSuccess = 1, riSearching = 2 };

class TfmSerialConnection : public TPage {
  Q_OBJECT

 public:
  ~TfmSerialConnection() override;

  // The base question; Yes also stops a search that runs.
  bool CloseQuery() override;
  // Next only when the chosen port and rate answer, as this page's kind of device; they are
  // then the settings' choice.
  void DoNext() override;

  // The chosen port and rate to the page's device; false when no port is chosen.
  bool ApplyPortSettings();
  void FillBaudRates();
  void SetControlsEnabled(bool value);
  void ClearResults();
  void UpdateList();
  void SelectPortAndRate(int32_t port, int32_t rate);
  void UseSelectedItem();
  void SelectFirstFound();
  void StartSearch();
  void StopSearch();
  void SearchDone();

  bool IsSearching() const { return Searching; }
  TSearchManager& GetSearchManager() { return *SearchManager; }
  static QIcon RowImage(int index);

 protected:
  // adviceSite: where the advice after a failed check comes from.
  TfmSerialConnection(QWidget* owner, ILoadDevicePtr device, std::unique_ptr<TSearchDeviceFactory> factory,
                      TAdviceSite adviceSite);
  // After setupUi: the controls, their pictures and the handlers.
  void InitControls(const TConnectionControls& controls);
  void FormShow() override;

  // The settings of this page's task (read each time: the manager is made on first use).
  virtual TConnectionSettings Settings() = 0;
  // The description of the device that has just answered the check; raises when it is not
  // this page's kind of device.
  virtual std::string DescribeDevice() = 0;
  // Raises EWrongDevice, naming the port, when the device that answers is not this page's.
  virtual void RequireDeviceKind() = 0;

  ILoadDevicePtr Device;

 private:
  void cbPortNumberChange();
  void cbBaudrateChange();
  void btnCheckConnectionClick();
  void btnSetBaudRateClick();
  void btnSelectAllClick();
  void btnUnSelectAllClick();
  void chkStopOnFirstFoundClick();
  void lvDeviceClick();
  void lvDeviceDblClick();
  void mniCopyClick();
  void TimerTimer();

  // The frame of the check and the rate change: the page locked, the row of the chosen port
  // cleared and given the outcome of exchange (its description and picture); afterwards
  // the port closed, the normal time-out back and the page unlocked, however it ended.
  void RunRowExchange(const std::function<std::pair<std::string, int>(TDeviceSearchTask& task)>& exchange);
  void RestoreIdle();
  QTreeWidgetItem* SelectedRow() const;
  static TDeviceSearchTask* TaskOf(QTreeWidgetItem* row);
  int32_t ChosenPort() const;  // -1: none
  int32_t ChosenRate() const;  // -1: none

  TConnectionControls Ui;
  std::unique_ptr<TSearchDeviceFactory> Factory;
  TAdviceSite AdviceSite;
  std::unique_ptr<TSearchManager> SearchManager;
  QTimer Timer;
  QMenu* contextMenu = nullptr;
  QAction* mniCopy = nullptr;
  bool Searching = false;
};
