/*
 * Edits the program's settings through a modal dialog that works on the caller's own object.
 * ShowParamsDialog sets Params, fills the fields with LoadControls, runs the dialog, and then
 * either writes the fields back with SaveControls or reloads the settings. Params must be set
 * before LoadControls, SaveControls or btnSetDefaultsClick runs, since they dereference it.
 */
#include "ui/wizard/fmuParams.h"

#include <QApplication>
#include <QFileDialog>

#include "core/AppParams.h"
#include "ui_fmuParams.h"
#include "ui/wizard/Dialogs.h"

TfmParams::TfmParams(QWidget* owner) : TSizeableForm(owner), ui(std::make_unique<Ui::TfmParams>()) {
  ui->setupUi(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(490, 269);
  ui->PageControl->setCurrentIndex(0);
  SetDefaultButton(ui->btnOK);
  SetCancelButton(ui->btnCancel);
  // The buttons only set the modal result; saving or reloading is left to ShowParamsDialog once
  // ShowModal has returned.
  connect(ui->btnOK, &QPushButton::clicked, this, [this] { SetModalResult(mrOK); });
  connect(ui->btnCancel, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  connect(ui->btnSetDefaults, &QPushButton::clicked, this, &TfmParams::btnSetDefaultsClick);
  connect(ui->btnOpen, &QPushButton::clicked, this, &TfmParams::btnOpenClick);
  // Each field takes what its setting takes: the same ranges refuse a value in
  // vorlink-cli and replace one out of range when the file is read.
  const std::pair<TSpinEdit*, const char*> fields[] = {
      {ui->edtMenuTimeout, "MenuTimeout"},
      {ui->edtMenuLineTimeout, "MenuLineTimeout"},
      {ui->edtFormatFlashTimeout, "FormatFlashTimeout"},
      {ui->edtJTimeout, "JTimeout"},
      {ui->edtJSearchTimeout, "JSearchTimeout"},
      {ui->edtJMaxRepeatCount, "JMaxRepeatCount"},
      {ui->edtPauseBeforeLoad, "PauseBeforeLoad"},
      {ui->edtWaitBootMeTimeout, "WaitBootMeTimeout"},
      {ui->edtBlockTimeout, "BlockTimeout"},
      {ui->edtMaxRepeatCount, "MaxRepeatCount"},
      {ui->edtTftpBlockSize, "TftpBlockSize"},
  };
  // The ranges must be in place before LoadControls, because setValue clamps to the current range:
  // under Qt's default of 0 to 99, a stored 3000 would show as 99.
  for (const auto& [field, name] : fields) {
    // The result is dereferenced at once, so a name in the table must be one that FindAppParamKey
    // knows.
    const TParamKey& key = *FindAppParamKey(name);
    field->setRange(key.Min, key.Max);
  }
}

TfmParams::~TfmParams() = default;

void TfmParams::LoadControls() {
  const TSysParamsRec& p = Params->SysParams;
  ui->edtMenuTimeout->setValue(p.MenuTimeout);
  ui->edtMenuLineTimeout->setValue(p.MenuLineTimeout);
  ui->edtFormatFlashTimeout->setValue(p.FormatFlashTimeout);
  ui->edtJTimeout->setValue(p.JTimeout);
  ui->edtJSearchTimeout->setValue(p.JSearchTimeout);
  ui->edtJMaxRepeatCount->setValue(p.JMaxRepeatCount);
  ui->edtPauseBeforeLoad->setValue(p.PauseBeforeLoad);
  ui->edtWaitBootMeTimeout->setValue(p.WaitBootMeTimeout);
  ui->edtBlockTimeout->setValue(p.BlockTimeout);
  ui->edtMaxRepeatCount->setValue(p.MaxRepeatCount);
  ui->edtTftpBlockSize->setValue(p.TftpBlockSize);
  ui->chkEnableLog->setChecked(p.EnableLog);
  ui->edtLogFileName->setText(ToQString(p.LogFileName));
  ui->chkFullFormatFlash->setChecked(p.FullFormatFlash);
  ui->chkVerifyAll->setChecked(p.VerifyAll);
}

// Must cover the same settings as LoadControls: a field saved here but not loaded there would
// overwrite its setting with whatever the form held.
void TfmParams::SaveControls() {
  // ReadValue: a field still being typed in counts as if it had lost the focus.
  TSysParamsRec& p = Params->SysParams;
  p.MenuTimeout = ui->edtMenuTimeout->ReadValue();
  p.MenuLineTimeout = ui->edtMenuLineTimeout->ReadValue();
  p.WaitBootMeTimeout = ui->edtWaitBootMeTimeout->ReadValue();
  p.BlockTimeout = ui->edtBlockTimeout->ReadValue();
  p.MaxRepeatCount = ui->edtMaxRepeatCount->ReadValue();
  p.EnableLog = ui->chkEnableLog->isChecked();
  p.LogFileName = ToStdString(ui->edtLogFileName->text());
  p.PauseBeforeLoad = ui->edtPauseBeforeLoad->ReadValue();
  p.FormatFlashTimeout = ui->edtFormatFlashTimeout->ReadValue();
  p.FullFormatFlash = ui->chkFullFormatFlash->isChecked();
  p.JTimeout = ui->edtJTimeout->ReadValue();
  p.JSearchTimeout = ui->edtJSearchTimeout->ReadValue();
  p.JMaxRepeatCount = ui->edtJMaxRepeatCount->ReadValue();
  p.VerifyAll = ui->chkVerifyAll->isChecked();
  p.TftpBlockSize = ui->edtTftpBlockSize->ReadValue();
  Params->Save();
}

// Changes the live settings at once, not just the fields, and discards what was typed so far.
// Nothing is saved here; it is the reload in ShowParamsDialog that undoes it.
void TfmParams::btnSetDefaultsClick() {
  Params->SetDefaultSysParams();
  LoadControls();
}

// The dialog is a Qt child of this form and is freed with it. Later calls return the same object,
// so the setup is done once.
QFileDialog* TfmParams::GetOpenDialog() {
  if (!dlgOpen) {
    dlgOpen = new QFileDialog(this);
    dlgOpen->setOption(QFileDialog::DontUseNativeDialog, true);
    dlgOpen->setAcceptMode(QFileDialog::AcceptOpen);
    dlgOpen->setFileMode(QFileDialog::AnyFile);  // a new log file is created on the first line
    dlgOpen->setNameFilters({QStringLiteral("Log files (*.log)"), QStringLiteral("All files (*)")});
    dlgOpen->setLabelText(QFileDialog::Accept, QString::fromUtf8("Открыть"));
    dlgOpen->setLabelText(QFileDialog::Reject, QString::fromUtf8("Отмена"));
  }
  return dlgOpen;
}

// Cancelling leaves the field as it was. An accepted name is put in as an absolute path and
// reaches the settings only through SaveControls.
void TfmParams::btnOpenClick() {
  QFileDialog* dialog = GetOpenDialog();
  const QString current = ui->edtLogFileName->text();
  if (!current.isEmpty()) dialog->selectFile(current);
  if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
    ui->edtLogFileName->setText(QFileInfo(dialog->selectedFiles().first()).absoluteFilePath());
}

bool ShowParamsDialog(TAppParams& params) {
  TfmParams dialog(nullptr);
  dialog.Params = &params;
  dialog.LoadControls();
  // Asked before the dialog is shown, while the window the user came from is still the active one.
  // A 490 by 269 frame centred on (500, 400) gets its top-left corner at (256, 266). With no
  // active window the position is not set.
  if (QWidget* main = QApplication::activeWindow()) {
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(main->frameGeometry().center());
    dialog.move(frame.topLeft());
  }
  // Any result other than mrOK takes the reload branch, which is needed even if no field was
  // edited, as the defaults button may have changed params.
  const bool ok = dialog.ShowModal() == TSizeableForm::mrOK;
  if (ok)
    dialog.SaveControls();
  else
    params.Load();
  return ok;
}
