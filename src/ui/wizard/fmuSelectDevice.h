#pragma once
// Page 1: the terminal model, the state of its image files and their folder.
// The choice is stored at once (SelectedDevice, DeviceID, the model's ImageFolder); Next
// skips the task page for a model that has only the Windows CE task.

#include <memory>

#include "ui/wizard/PageController.h"

namespace Ui {
class TfmSelectDevice;
}
class TPosDevice;
class QTreeWidgetItem;

class TfmSelectDevice : public TPage {
  Q_OBJECT

 public:
  explicit TfmSelectDevice(QWidget* owner = nullptr);
  ~TfmSelectDevice() override;

  void DoNext() override;
  void StoreSelection();
  void RefreshFiles();

 protected:
  void FormShow() override;

 private:
  TPosDevice* SelectedItemDevice() const;
  void lvDevicesSelectItem();
  void lvDevicesDblClick();
  void edtImageFolderChange();
  void btnOpenFileClick();
  void btnRefreshClick();

  std::unique_ptr<Ui::TfmSelectDevice> ui;
};
