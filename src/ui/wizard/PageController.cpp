#include "ui/wizard/PageController.h"

#include <QHideEvent>
#include <QShowEvent>
#include <algorithm>

#include "core/Exceptions.h"
#include "ui/wizard/Dialogs.h"

// ---- TPage

TPage::TPage(QWidget* owner) : TSizeableForm(owner) {}

TPage::~TPage() {
  if (Pages) Pages->Remove(this);
}

bool TPage::CloseQuery() {
  return MessageDlg(nullptr, QString::fromUtf8("Вы действительно хотите выйти?"),
                    QString::fromUtf8("Выход из приложения"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No) == QMessageBox::Yes;
}

TPageController* TPage::GetController() const { return Pages ? Pages->Controller : nullptr; }

void TPage::SetButtonState(int code, bool value) {
  if (TPageController* controller = GetController()) controller->DoButtonState(code, value);
}

void TPage::EnableNavigation() {
  SetButtonState(bcNextEnabled, true);
  SetButtonState(bcPrevEnabled, true);
  SetButtonState(bcNextFocus, true);
  SetButtonState(bcNextDefault, true);
}

void TPage::AllowNextOnly() {
  SetButtonState(bcNextEnabled, true);
  SetButtonState(bcNextFocus, true);
  SetButtonState(bcNextDefault, true);
  SetButtonState(bcPrevEnabled, false);
}

void TPage::AllowBackOnly() {
  SetButtonState(bcNextEnabled, false);
  SetButtonState(bcPrevEnabled, true);
  SetButtonState(bcPrevDefault, true);
  SetButtonState(bcPrevFocus, true);
}

void TPage::EnableSettings(bool value) { SetButtonState(bcSettingsEnabled, value); }

void TPage::DisableNavigation() {
  SetButtonState(bcNextEnabled, false);
  SetButtonState(bcPrevEnabled, false);
}

void TPage::showEvent(QShowEvent* event) {
  TSizeableForm::showEvent(event);
  if (event->spontaneous()) return;  // the window system re-showing it is no visit
  try {
    FormShow();
  } catch (...) {
    ShowError = std::current_exception();
  }
}

void TPage::hideEvent(QHideEvent* event) {
  TSizeableForm::hideEvent(event);
  if (!event->spontaneous()) FormHide();
}

void TPage::RethrowShowError() {
  if (!ShowError) return;
  std::exception_ptr error = ShowError;
  ShowError = nullptr;
  std::rethrow_exception(error);
}

// ---- TPages

TPages::~TPages() {
  while (!List.empty()) delete List.front();  // each page removes itself
}

void TPages::Add(TPage* page) {
  List.push_back(page);
  page->Pages = this;
}

void TPages::Remove(TPage* page) {
  page->Pages = nullptr;
  List.erase(std::remove(List.begin(), List.end(), page), List.end());
}

TPage* TPages::FindByClass(TPageClass pageClass) const {
  if (!pageClass) return nullptr;
  for (TPage* page : List)
    if (page->metaObject()->inherits(pageClass)) return page;
  return nullptr;
}

TPage* TPages::FindByClassName(const char* className) const {
  for (TPage* page : List)
    for (const QMetaObject* meta = page->metaObject(); meta; meta = meta->superClass())
      if (qstrcmp(meta->className(), className) == 0) return page;
  return nullptr;
}

void TPages::InitPages() {
  for (TPage* page : List) page->InitPage();
}

// ---- TPageController

TPageController::TPageController(const std::vector<TPageRow>& table) : Pages(new TPages(this)) { CreatePages(table); }

TPageController::~TPageController() { delete Pages; }

void TPageController::CreatePages(const std::vector<TPageRow>& table) {
  for (const TPageRow& row : table) {
    TPage* page = row.Create();
    Pages->Add(page);
    page->StepNo = row.StepNo;
    page->ImageIndex = row.ImageIndex;
    page->PrevPage = row.PrevPage;
    page->NextPage = row.NextPage;
  }
}

void TPageController::Start() {
  Pages->InitPages();
  CurrentPage = Pages->Count() > 0 ? Pages->Items(0) : nullptr;
}

void TPageController::Next() {
  if (!CurrentPage) return;
  try {
    CurrentPage->DoNext();
    // A class missing from the list keeps the current page: a null page would leave the
    // wizard with no page at all.
    if (TPage* page = Pages->FindByClass(CurrentPage->NextPage)) {
      CurrentPage = page;
      DoPageChanged();
    }
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowErrorBox(QString::fromUtf8(e.what()));
  }
}

void TPageController::Back() {
  if (!CurrentPage) return;
  CurrentPage->DoBack();
  if (TPage* page = Pages->FindByClass(CurrentPage->PrevPage)) {
    CurrentPage = page;
    DoPageChanged();
  }
}

bool TPageController::CanClose() { return CurrentPage ? CurrentPage->CloseQuery() : true; }

void TPageController::DoPageChanged() {
  if (OnPageChanged) OnPageChanged(this);
}

void TPageController::DoButtonState(int code, bool value) {
  if (OnButtonState) OnButtonState(this, code, value);
}

void TPageController::DoBusy(bool busy) {
  if (OnBusy) OnBusy(this, busy);
}
