#pragma once
// The settings dialog: the tuning values of section SysParams. OK saves them; Cancel
// reloads both sections from the file, so a cancelled dialog (its defaults button too)
// leaves no trace.

#include <memory>

#include "ui/wizard/SizeableForm.h"

namespace Ui {
class TfmParams;
}
class TAppParams;
class QFileDialog;

class TfmParams : public TSizeableForm {
  Q_OBJECT

 public:
  explicit TfmParams(QWidget* owner = nullptr);
  ~TfmParams() override;

  TAppParams* Params = nullptr;  // not owned

  void LoadControls();
  // Every setting from its field, then Params.Save.
  void SaveControls();
  void btnSetDefaultsClick();
  void btnOpenClick();

  // The file-open dialog of btnOpen (created on first use).
  QFileDialog* GetOpenDialog();

 private:
  std::unique_ptr<Ui::TfmParams> ui;
  QFileDialog* dlgOpen = nullptr;
};

// Runs the dialog on the settings; true for OK (then saved), false for Cancel (then
// reloaded from the file).
bool ShowParamsDialog(TAppParams& params);
