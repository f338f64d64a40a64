#include "ui/wizard/fmuSelectDevice.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

#include "manager/AppManager.h"
#include "platform/Platform.h"
#include "ui_fmuSelectDevice.h"
#include "ui/wince/fmuWinConnection.h"
#include "ui/wizard/BrowseFolder.h"
#include "ui/wizard/Dialogs.h"
#include "ui/wizard/Images.h"
#include "ui/wizard/fmuSelectTask.h"

Q_DECLARE_METATYPE(TPosDevice*)

namespace {

// The model list's rows: a light line under each, the selection a plain fill in the
// highlight colour whether or not the list has the focus, the current row's focus frame, and
// no hover shade, on every style (the Windows one would draw its own light theme colours).
// Drawn here rather than by a style sheet, which would bring Qt's style-sheet machinery into
// the start of the program.
class TRowLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    item.rect.setBottom(item.rect.bottom() - 1);
    const QStyle::State state = item.state;
    item.state &= ~(QStyle::State_MouseOver | QStyle::State_Selected | QStyle::State_HasFocus);
    if (state & QStyle::State_Selected) {
      painter->fillRect(item.rect, item.palette.brush(QPalette::Highlight));
      item.palette.setBrush(QPalette::Text, item.palette.brush(QPalette::HighlightedText));
    }
    QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
    if (state & QStyle::State_HasFocus) {
      // As Qt's common style frames a focused item.
      QStyleOptionFocusRect frame;
      frame.QStyleOption::operator=(item);
      frame.state = state | QStyle::State_KeyboardFocusChange | QStyle::State_Item;
      frame.rect = item.rect;
      frame.backgroundColor = item.palette.color(
          (state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled,
          (state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
      style->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, painter, item.widget);
    }
    painter->save();
    painter->setPen(QColor(0xd8, 0xd8, 0xd8));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QStyledItemDelegate::sizeHint(option, index) + QSize(0, 1);
  }
};

}  // namespace

TfmSelectDevice::TfmSelectDevice(QWidget* owner) : TPage(owner), ui(std::make_unique<Ui::TfmSelectDevice>()) {
  ui->setupUi(this);
  ui->lvDevices->setItemDelegate(new TRowLineDelegate(ui->lvDevices));
  QPalette list = ui->lvDevices->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    list.setBrush(QPalette::Inactive, role, list.brush(QPalette::Active, role));
  ui->lvDevices->setPalette(list);
  ui->btnRefresh->setIcon(ButtonIcon("Refresh"));
  ui->btnOpenFile->setIcon(ButtonIcon("Folder"));
  ui->lvImageFiles->setColumnWidth(0, 85);
  // Qt sizes header sections with the bold font, in case one is shown highlighted (this list's
  // never is): a font made only for that before the window first shows. The header's own
  // font gives the same height.
  QHeaderView* header = ui->lvImageFiles->header();
  QTreeWidgetItem* titles = ui->lvImageFiles->headerItem();
  for (int column = 0; column < titles->columnCount(); ++column) {
    QStyleOptionHeader option;
    option.initFrom(header);
    option.text = titles->text(column);
    titles->setSizeHint(column, header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header));
  }
  ui->lvImageFiles->header()->setStretchLastSection(true);
  ui->lvDevices->header()->setStretchLastSection(true);

  connect(ui->lvDevices, &QTreeWidget::itemSelectionChanged, this, &TfmSelectDevice::lvDevicesSelectItem);
  connect(ui->lvDevices, &QTreeWidget::itemDoubleClicked, this, &TfmSelectDevice::lvDevicesDblClick);
  connect(ui->edtImageFolder, &QLineEdit::textChanged, this, &TfmSelectDevice::edtImageFolderChange);
  connect(ui->btnOpenFile, &QPushButton::clicked, this, &TfmSelectDevice::btnOpenFileClick);
  connect(ui->btnRefresh, &QPushButton::clicked, this, &TfmSelectDevice::btnRefreshClick);
}

TfmSelectDevice::~TfmSelectDevice() = default;

TPosDevice* TfmSelectDevice::SelectedItemDevice() const {
  const QList<QTreeWidgetItem*> selected = ui->lvDevices->selectedItems();
  if (selected.isEmpty()) return nullptr;
  return selected.first()->data(0, Qt::UserRole).value<TPosDevice*>();
}

void TfmSelectDevice::FormShow() {
  TAppManager& manager = GetAppManager();
  manager.LoadDevices();

  ui->lvDevices->clear();
  int position = -1;
  for (int i = 0; i < manager.Devices.Count(); ++i) {
    TPosDevice& device = manager.Devices.Items(i);
    auto* item = new QTreeWidgetItem(ui->lvDevices, {QStringLiteral(" ") + ToQString(device.DeviceName)});
    item->setData(0, Qt::UserRole, QVariant::fromValue(&device));
    if (device.DeviceID == manager.Params.AppParams.DeviceID && position < 0) position = i;
  }
  if (position < 0) position = 0;
  if (QTreeWidgetItem* item = ui->lvDevices->topLevelItem(position)) {
    // The selection handler would store and refresh here as well; that is done once below.
    const QSignalBlocker blocker(ui->lvDevices);
    ui->lvDevices->setCurrentItem(item);
    item->setSelected(true);
  }

  ui->lvImageFiles->clear();
  StoreSelection();
  RefreshFiles();
  ui->lvDevices->setFocus();
}

void TfmSelectDevice::StoreSelection() {
  TPosDevice* device = SelectedItemDevice();
  if (!device) return;
  TAppManager& manager = GetAppManager();
  manager.SelectedDevice = device;
  manager.Params.AppParams.DeviceID = device->DeviceID;
}

void TfmSelectDevice::RefreshFiles() {
  TAppManager& manager = GetAppManager();
  const TPosDevice* device = manager.SelectedDevice;
  if (!device) return;

  ui->lvImageFiles->clear();
  for (const std::string& name : device->ImageFiles) {
    const bool present = platform::FileExists(device->GetImageFileName(name));
    auto* item = new QTreeWidgetItem(ui->lvImageFiles, {ToQString(name), present ? QString::fromUtf8("присутствует")
                                                                                 : QString::fromUtf8("отсутствует")});
    item->setIcon(0, QIcon(FileStateImage(present ? 1 : 0)));
  }

  // The text shows the device's folder: no edtImageFolderChange (it would store the same
  // folder and refresh again).
  const QString folder = ToQString(device->ImageFolder);
  if (ui->edtImageFolder->text() != folder) {
    const QSignalBlocker blocker(ui->edtImageFolder);
    ui->edtImageFolder->setText(folder);
  }

  ui->lblImagesInfo->setVisible(device->GetTasks() != ptWinCE);

  if (manager.CanLoadBootLoader() || manager.CanLoadWinCE() || manager.CanLoadPwr())
    AllowNextOnly();
  else
    DisableNavigation();
}

void TfmSelectDevice::lvDevicesSelectItem() {
  if (!SelectedItemDevice()) return;
  StoreSelection();
  RefreshFiles();
  ui->lvDevices->setFocus();
}

void TfmSelectDevice::lvDevicesDblClick() {
  TAppManager& manager = GetAppManager();
  if (manager.CanLoadBootLoader() || manager.CanLoadWinCE() || manager.CanLoadPwr())
    if (TPageController* controller = GetController()) controller->Next();
}

void TfmSelectDevice::edtImageFolderChange() {
  StoreSelection();
  if (TPosDevice* device = SelectedItemDevice()) device->ImageFolder = ToStdString(ui->edtImageFolder->text());
  RefreshFiles();
}

void TfmSelectDevice::btnOpenFileClick() {
  GuardedCall([this] {
    QString folder = ui->edtImageFolder->text();
    // Start at the folder without its trailing separator (a root keeps it).
    folder = TBrowseFolderDlg::NormalizeChosenPath(folder);
    if (SelectFolder(QApplication::activeWindow(), folder, QString::fromUtf8("Выберите папку с файлами загрузки")))
      ui->edtImageFolder->setText(folder);
  });
}

void TfmSelectDevice::btnRefreshClick() {
  RefreshFiles();
  ui->lvDevices->setFocus();
}

void TfmSelectDevice::DoNext() {
  TPosDevice* device = SelectedItemDevice();
  if (!device) throw Exception("Не выбрано ни одно устройство");
  StoreSelection();
  if (device->GetTasks() == ptWinCE && device->CanLoadWinCE())
    NextPage = PageClass<TfmWinConnection>();
  else
    NextPage = PageClass<TfmSelectTask>();
}
