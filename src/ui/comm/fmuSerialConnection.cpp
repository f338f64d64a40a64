/*
 * Lets the user pick, check, change or search for a serial port and rate. FormShow builds one task
 * and one row per port, in the order of the port box, and each row carries a pointer to its task,
 * so checks, searches and clicks meet in the same place. Choices go from the boxes to the settings
 * and, through ApplyPortSettings, to Device. A check, a rate change and Next lock the page and end
 * in RestoreIdle; a search locks it in StartSearch and unlocks it in SearchDone.
 */
#include "ui/comm/fmuSerialConnection.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "bootloader/untError.h"
#include "comm/AsyncSerialPort.h"
#include "manager/AppManager.h"
#include "core/Exceptions.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/BusyStep.h"
#include "ui/wizard/Dialogs.h"
#include "ui/wizard/Images.h"

// Lets a QVariant hold a task pointer, which is how FormShow ties a row to its task and TaskOf
// finds it again.
Q_DECLARE_METATYPE(TDeviceSearchTask*)

namespace {
enum TColumn { colPort = 0, colBaudRate = 1, colDescription = 2 };

TSysParamsRec& SysParams() { return GetAppManager().Params.SysParams; }
}  // namespace

// The names stand in the order of TRowImage, so a new picture needs the same place in both.
// riSuccess, 1, gives ":/images/search/Found"; an index outside 0 to 2 gives an empty icon.
QIcon TfmSerialConnection::RowImage(int index) {
  static const char* const kNames[] = {"Failed", "Found", "Searching"};
  if (index < 0 || index > riSearching) return QIcon();
  return QIcon(ResourcePixmap(QStringLiteral(":/images/search/%1").arg(QLatin1String(kNames[index]))));
}

TfmSerialConnection::TfmSerialConnection(QWidget* owner, ILoadDevicePtr device,
                                         std::unique_ptr<TSearchDeviceFactory> factory, TAdviceSite adviceSite)
    : TPage(owner), Device(std::move(device)), Factory(std::move(factory)), AdviceSite(adviceSite),
      SearchManager(std::make_unique<TSearchManager>()) {
  // The callback captures this page, which is why the destructor and CloseQuery clear it before
  // they stop the search.
  SearchManager->OnDone = [this](TSearchManager*) { SearchDone(); };
  Timer.setInterval(300);
  connect(&Timer, &QTimer::timeout, this, &TfmSerialConnection::TimerTimer);
}

TfmSerialConnection::~TfmSerialConnection() {
  // No event may reach a page that is going; a search that still runs is stopped rather
  // than left to probe its remaining rates.
  SearchManager->OnDone = nullptr;
  Timer.stop();
  if (Searching) SearchManager->Stop();
  SearchManager.reset();
}

void TfmSerialConnection::InitControls(const TConnectionControls& controls) {
  Ui = controls;
  Ui.imgInfo->setPixmap(CaptionImage(1));
  Ui.btnFindDevice->setIcon(ButtonIcon("Search"));
  Ui.btnStopSearch->setIcon(ButtonIcon("Stop"));
  Ui.btnSelectAll->setIcon(ButtonIcon("SelectAll"));
  Ui.btnUnSelectAll->setIcon(ButtonIcon("UnSelectAll"));

  QHeaderView* header = Ui.lvDevice->header();
  header->setStretchLastSection(true);
  Ui.lvDevice->setColumnWidth(colPort, 90);
  Ui.lvDevice->setColumnWidth(colBaudRate, 70);

  contextMenu = new QMenu(this);
  contextMenu->setObjectName(QStringLiteral("contextMenu"));
  mniCopy = contextMenu->addAction(QString::fromUtf8("Копировать описание"));
  mniCopy->setObjectName(QStringLiteral("mniCopy"));
  Ui.lvDevice->setContextMenuPolicy(Qt::CustomContextMenu);
  // The position arrives in the coordinates of the list's viewport, not of the whole widget with
  // its header, so it is mapped from the viewport.
  connect(Ui.lvDevice, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { contextMenu->popup(Ui.lvDevice->viewport()->mapToGlobal(pos)); });
  // Handlers that can raise go through GuardedCall, because Qt does not support an exception
  // leaving a slot.
  connect(mniCopy, &QAction::triggered, this, [this] { GuardedCall([this] { mniCopyClick(); }); });

  // activated: the user's choice only, as the settings must not follow what the page selects
  // by itself (a saved port that has gone keeps its number until the user picks another).
  connect(Ui.cbPortNumber, &QComboBox::activated, this, [this] { GuardedCall([this] { cbPortNumberChange(); }); });
  connect(Ui.cbBaudrate, &QComboBox::activated, this, [this] { GuardedCall([this] { cbBaudrateChange(); }); });
  connect(Ui.btnCheckConnection, &QPushButton::clicked, this,
          [this] { GuardedCall([this] { btnCheckConnectionClick(); }); });
  connect(Ui.btnSetBaudRate, &QPushButton::clicked, this, [this] { GuardedCall([this] { btnSetBaudRateClick(); }); });
  connect(Ui.btnFindDevice, &QPushButton::clicked, this, [this] { GuardedCall([this] { StartSearch(); }); });
  connect(Ui.btnStopSearch, &QPushButton::clicked, this, [this] { GuardedCall([this] { StopSearch(); }); });
  connect(Ui.btnSelectAll, &QPushButton::clicked, this, [this] { btnSelectAllClick(); });
  connect(Ui.btnUnSelectAll, &QPushButton::clicked, this, [this] { btnUnSelectAllClick(); });
  connect(Ui.chkStopOnFirstFound, &QCheckBox::clicked, this, [this] { chkStopOnFirstFoundClick(); });
  connect(Ui.lvDevice, &QTreeWidget::itemClicked, this, [this] { GuardedCall([this] { lvDeviceClick(); }); });
  connect(Ui.lvDevice, &QTreeWidget::itemDoubleClicked, this,
          [this] { GuardedCall([this] { lvDeviceDblClick(); }); });
}

// ---------------------------------------------------------------- rows and choices

TDeviceSearchTask* TfmSerialConnection::TaskOf(QTreeWidgetItem* row) {
  // Gives nullptr for no row as well as for a row without a stored task, so callers need only one
  // test.
  return row ? row->data(colPort, Qt::UserRole).value<TDeviceSearchTask*>() : nullptr;
}

QTreeWidgetItem* TfmSerialConnection::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = Ui.lvDevice->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

int32_t TfmSerialConnection::ChosenPort() const {
  return Ui.cbPortNumber->currentIndex() < 0 ? -1 : Ui.cbPortNumber->currentData().toInt();
}

int32_t TfmSerialConnection::ChosenRate() const {
  return Ui.cbBaudrate->currentIndex() < 0 ? -1 : Ui.cbBaudrate->currentData().toInt();
}

// With a port but no rate chosen it still returns true and leaves the device at its previous rate.
// Without a port the device is not touched at all.
bool TfmSerialConnection::ApplyPortSettings() {
  const int32_t port = ChosenPort();
  if (port < 0) return false;
  Device->SetPortNumber(port);
  const int32_t rate = ChosenRate();
  if (rate > 0) Device->SetBaudRate(rate);
  return true;
}

// Refilling moves the selection to the first rate, so the caller must select the wanted one
// afterwards. The settings do not change, since only a user's choice fires activated.
void TfmSerialConnection::FillBaudRates() {
  TDeviceBaudRates rates;
  Device->GetBaudRates(rates);
  Ui.cbBaudrate->clear();
  for (int32_t rate : rates) Ui.cbBaudrate->addItem(QString::number(rate), rate);
}

void TfmSerialConnection::SetControlsEnabled(bool value) {
  SetButtonsEnabled(value);
  if (value)
    EnableNavigation();
  else
    DisableNavigation();
  EnableSettings(value);
  Ui.cbPortNumber->setEnabled(value);
  Ui.cbBaudrate->setEnabled(value);
}

// Wipes only what the rows show. Port names, ticks and the tasks' own results stay, so a later
// UpdateList can bring a selected task's old text back.
void TfmSerialConnection::ClearResults() {
  for (int i = 0; i < Ui.lvDevice->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = Ui.lvDevice->topLevelItem(i);
    row->setText(colBaudRate, QString());
    row->setText(colDescription, QString());
    row->setIcon(colPort, QIcon());
  }
}

// Copies task state into the rows, with repainting held back until all are written. Tasks left out
// of the search are skipped, so their rows keep what they show.
void TfmSerialConnection::UpdateList() {
  Ui.lvDevice->setUpdatesEnabled(false);
  for (int i = 0; i < Ui.lvDevice->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = Ui.lvDevice->topLevelItem(i);
    TDeviceSearchTask* task = TaskOf(row);
    if (!task || !task->GetSelected()) continue;
    const int32_t rate = task->GetBaudRate();
    row->setText(colBaudRate, rate == -1 ? QString() : QString::number(rate));
    row->setText(colDescription, ToQString(task->State.GetText()));
    // The picture changes only when a task is done; until then the searching picture set by
    // StartSearch stays.
    if (task->State.GetDone()) row->setIcon(colPort, RowImage(task->State.GetFound() ? riSuccess : riFailure));
  }
  Ui.lvDevice->setUpdatesEnabled(true);
  Ui.lvDevice->viewport()->update();
}

// setCurrentIndex does not fire activated, so the two handlers are called by hand to store the
// choice. A value missing from its box leaves that box as it was, and what it shows is then
// stored.
void TfmSerialConnection::SelectPortAndRate(int32_t port, int32_t rate) {
  const int portIndex = Ui.cbPortNumber->findData(port);
  if (portIndex >= 0) Ui.cbPortNumber->setCurrentIndex(portIndex);
  const int rateIndex = Ui.cbBaudrate->findData(rate);
  if (rateIndex >= 0) Ui.cbBaudrate->setCurrentIndex(rateIndex);
  cbPortNumberChange();
  cbBaudrateChange();
}

// A row whose device was found moves both boxes to its port and rate. For another row the boxes
// stay, and the device is simply given their current choice.
void TfmSerialConnection::UseSelectedItem() {
  TDeviceSearchTask* task = TaskOf(SelectedRow());
  if (!task) return;
  if (task->GetDeviceFound()) SelectPortAndRate(task->GetPortNumber(), task->GetBaudRate());
  ApplyPortSettings();
}

void TfmSerialConnection::SelectFirstFound() {
  for (int i = 0; i < Ui.lvDevice->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = Ui.lvDevice->topLevelItem(i);
    TDeviceSearchTask* task = TaskOf(row);
    if (!task || !task->GetDeviceFound()) continue;
    // Selecting a row from code does not fire itemClicked, so UseSelectedItem has to be called
    // explicitly.
    Ui.lvDevice->setCurrentItem(row);
    UseSelectedItem();
    return;
  }
}

// ---------------------------------------------------------------- visit

void TfmSerialConnection::FormShow() {
  EnableNavigation();
  // A port left open by the Windows CE task would be taken for a held one.
  GetWinLoader().ClosePort();

  const TConnectionSettings settings = Settings();
  Ui.chkStopOnFirstFound->setChecked(*settings.StopOnFirstFound);

  FillBaudRates();
  // findData gives -1 for a saved rate this device does not offer, and max turns that into the
  // first entry.
  Ui.cbBaudrate->setCurrentIndex(std::max(Ui.cbBaudrate->findData(*settings.BaudRate), 0));

  Ui.btnStopSearch->setEnabled(false);
  Ui.lblAdvice->clear();
  // Rows go before the tasks, as each row holds a raw pointer to one.
  Ui.lvDevice->clear();
  SearchManager->Tasks.Clear();

  TComPortList ports;
  GetComPortList(ports);
  Ui.cbPortNumber->clear();
  for (const TComPortItem& port : ports) Ui.cbPortNumber->addItem(ToQString(port.Name), port.Number);
  // With saved port 5 and ports 3 and 7 present, findData gives -1 and port 3 is shown, while the
  // settings still say 5. An empty list gets index -1, which ChosenPort reports as no port.
  Ui.cbPortNumber->setCurrentIndex(Ui.cbPortNumber->count() > 0 ? std::max(Ui.cbPortNumber->findData(*settings.PortNumber), 0)
                                                               : -1);

  for (const TComPortItem& port : ports) {
    TDeviceSearchTask& task = SearchManager->Tasks.Add(*Factory, port.Number);
    // -1 stands for no rate yet, and UpdateList shows it as an empty cell.
    task.SetBaudRate(-1);
    task.SetSelected(true);
    auto* row = new QTreeWidgetItem(Ui.lvDevice, {ToQString(port.Name)});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(colPort, Qt::Checked);
    // The row keeps the task's address, so tasks must stay in place while later ones are added and
    // live as long as their rows.
    row->setData(colPort, Qt::UserRole, QVariant::fromValue(&task));
  }

  UpdateList();
  ApplyPortSettings();
}

// ---------------------------------------------------------------- handlers

void TfmSerialConnection::cbPortNumberChange() {
  const int32_t port = ChosenPort();
  if (port >= 0) *Settings().PortNumber = port;
}

void TfmSerialConnection::cbBaudrateChange() {
  const int32_t rate = ChosenRate();
  if (rate >= 0) *Settings().BaudRate = rate;
}

void TfmSerialConnection::chkStopOnFirstFoundClick() {
  *Settings().StopOnFirstFound = Ui.chkStopOnFirstFound->isChecked();
}

void TfmSerialConnection::btnSelectAllClick() {
  for (int i = 0; i < Ui.lvDevice->topLevelItemCount(); ++i) Ui.lvDevice->topLevelItem(i)->setCheckState(colPort, Qt::Checked);
}

void TfmSerialConnection::btnUnSelectAllClick() {
  for (int i = 0; i < Ui.lvDevice->topLevelItemCount(); ++i)
    Ui.lvDevice->topLevelItem(i)->setCheckState(colPort, Qt::Unchecked);
}

void TfmSerialConnection::mniCopyClick() {
  if (QTreeWidgetItem* row = SelectedRow()) QApplication::clipboard()->setText(row->text(colDescription));
}

void TfmSerialConnection::TimerTimer() { UpdateList(); }

// Also runs while another exception is being handled, so an error from Disconnect is swallowed
// here; otherwise it would replace the first one and leave the page locked.
void TfmSerialConnection::RestoreIdle() {
  try {
    Device->Disconnect();
  } catch (const std::exception&) {
    // Closing a port does not fail in a way the user could act on.
  }
  // Checks and rate changes run with the shorter-lived JSearchTimeout setting, so the normal one
  // is put back here.
  Device->SetTimeout(SysParams().JTimeout);
  SetControlsEnabled(true);
  Ui.btnStopSearch->setEnabled(false);
}

void TfmSerialConnection::RunRowExchange(
    const std::function<std::pair<std::string, int>(TDeviceSearchTask& task)>& exchange) {
  const TBusyStep busy(this);
  SetControlsEnabled(false);
  try {
    // The box index serves as row number because FormShow fills both from the same port list. With
    // no port chosen, topLevelItem(-1) gives nullptr and no exchange takes place.
    QTreeWidgetItem* row = Ui.lvDevice->topLevelItem(Ui.cbPortNumber->currentIndex());
    if (row) {
      ClearResults();
      if (TDeviceSearchTask* task = TaskOf(row)) {
        const auto [description, picture] = exchange(*task);
        // A success clears the advice, so hints from an earlier failure do not stay beside a good
        // result.
        Ui.lblAdvice->setText(picture == riFailure ? ToQString(FailureAdvice(AdviceSite, description)) : QString());
        row->setText(colBaudRate, QString::number(ChosenRate()));
        row->setText(colDescription, ToQString(description));
        row->setIcon(colPort, RowImage(picture));
        Ui.lvDevice->setCurrentItem(row);
      }
    }
  } catch (...) {
    // Expected errors come back from exchange as a description and a picture; this path is for
    // anything else, which must still unlock the page before it goes on.
    RestoreIdle();
    throw;
  }
  RestoreIdle();
}

void TfmSerialConnection::btnCheckConnectionClick() {
  RunRowExchange([this](TDeviceSearchTask& task) -> std::pair<std::string, int> {
    try {
      // Cleared first, so a device found earlier that now fails does not still count as found when
      // its row is clicked.
      task.SetDeviceFound(false);
      Device->SetTimeout(SysParams().JSearchTimeout);
      ApplyPortSettings();
      // Read back from the device after the settings are applied, so the task holds the rate
      // really used, and a later click on the row can restore it.
      task.SetBaudRate(Device->GetBaudRate());
      Device->CheckConnection();
      // Found only once it has said what it is: the other kind of device answers block 1 too.
      std::string description = DescribeDevice();
      task.SetDeviceFound(true);
      return {description, riSuccess};
    } catch (const EDriverError& e) {
      // -1 and -2: nothing answered; any other code came from a device that is there.
      if (e.Code == kErrNoContact || e.Code == kErrPortDenied) return {e.what(), riFailure};
      return {std::string("Связь есть. Ошибка: ") + e.what(), riFailure};
    } catch (const std::exception& e) {
      return {e.what(), riFailure};
    }
  });
}

void TfmSerialConnection::btnSetBaudRateClick() {
  RunRowExchange([this](TDeviceSearchTask&) -> std::pair<std::string, int> {
    try {
      // The command goes out at the rate the device was last set to: the terminal's
      // current one, reached by a check or a search; only then does the device follow.
      Device->SetTimeout(SysParams().JSearchTimeout);
      // Only the port is set here: ApplyPortSettings would switch the rate too, before the command
      // is sent. WriteBaudRate takes the rate's index from the device, not the rate itself.
      Device->SetPortNumber(ChosenPort());
      Device->WriteBaudRate(Device->GetBaudRateIndex(ChosenRate()));
      ApplyPortSettings();
      return {"Скорость установлена", riSuccess};
    } catch (const std::exception& e) {
      return {e.what(), riFailure};
    }
  });
}

void TfmSerialConnection::lvDeviceClick() {
  if (Searching) return;  // the page's device stays off the line while the tasks probe it
  UseSelectedItem();
}

void TfmSerialConnection::lvDeviceDblClick() {
  if (Searching) return;
  // The first click of the pair has already run lvDeviceClick, so for a found device the boxes
  // hold this row's port and rate by now.
  TDeviceSearchTask* task = TaskOf(SelectedRow());
  if (!task || !task->GetDeviceFound()) return;
  ApplyPortSettings();
  {
    const TBusyStep busy(this);
    try {
      Device->CheckConnection();
    } catch (...) {
      Device->Disconnect();
      throw;
    }
  }
  // Reached only after the device has answered; a failed check closes the port and leaves the page
  // where it is.
  if (TPageController* controller = GetController()) controller->Next();
}

// ---------------------------------------------------------------- search

void TfmSerialConnection::StartSearch() {
  // The page's device lets go of its port first, since a search task could not open a port that is
  // still held.
  Device->Disconnect();
  ClearResults();
  Ui.lblAdvice->clear();
  const TSysParamsRec& sys = SysParams();
  for (int i = 0; i < Ui.lvDevice->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = Ui.lvDevice->topLevelItem(i);
    const bool checked = row->checkState(colPort) == Qt::Checked;
    if (checked) row->setIcon(colPort, RowImage(riSearching));
    if (TDeviceSearchTask* task = TaskOf(row)) {
      // Ticks are read once, at the start. An unticked row's task is deselected, so UpdateList
      // passes over it during this search.
      task->SetSelected(checked);
      task->SetTimeout(sys.JSearchTimeout);
      task->SetMaxRepeatCount(sys.MaxRepeatCount);
    }
  }
  SearchManager->SetStopOnFirstFound(*Settings().StopOnFirstFound);
  Timer.start();
  SetControlsEnabled(false);
  Ui.btnStopSearch->setEnabled(true);
  // Set before Start, so that a SearchDone arriving early resets the flag last and row clicks are
  // not left blocked.
  Searching = true;
  SearchManager->Start();
}

// Does not unlock the page itself; that happens in SearchDone, when the manager reports the end.
void TfmSerialConnection::StopSearch() { SearchManager->Stop(); }

// The list is updated once more after the timer stops, to show results that came after its last
// tick. Searching is cleared first, so the page's device may be used again.
void TfmSerialConnection::SearchDone() {
  Searching = false;
  Timer.stop();
  UpdateList();
  SetControlsEnabled(true);
  Ui.btnStopSearch->setEnabled(false);
  // The page is unlocked before this step, so an error while choosing the found device cannot
  // leave it locked.
  GuardedCall([this] { SelectFirstFound(); });
}

// ---------------------------------------------------------------- page hooks

void TfmSerialConnection::DoNext() {
  const TBusyStep busy(this);
  SetControlsEnabled(false);
  try {
    Device->SetTimeout(SysParams().JSearchTimeout);
    if (!ApplyPortSettings()) throw Exception("Не выбран COM порт");
    RunWithAdvice(AdviceSite, [this] { Device->CheckConnection(); });
    // Asked only after the link has answered, and outside RunWithAdvice, so a wrong device is
    // reported without the link advice.
    RequireDeviceKind();
  } catch (...) {
    // The exception goes on after the page is restored, and the settings below stay unwritten.
    RestoreIdle();
    throw;
  }
  RestoreIdle();
  // The load page reads the settings: they must name the port and rate that answered just
  // now, also when the list chose them by itself (a saved port that has gone).
  const TConnectionSettings settings = Settings();
  *settings.PortNumber = ChosenPort();
  *settings.BaudRate = ChosenRate();
}

bool TfmSerialConnection::CloseQuery() {
  if (!TPage::CloseQuery()) return false;
  // Cleared before the stop so that SearchDone does not run on a closing page. Searching keeps its
  // value, so the destructor may call Stop again.
  SearchManager->OnDone = nullptr;
  StopSearch();
  return true;
}
