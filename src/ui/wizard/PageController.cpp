/*
 * Moves the wizard between pages and makes a page with a registered class only when it is first
 * looked up. TPageController turns each table row into a factory, which TPages keeps in a slot
 * until the page exists. Next and Back run the current page's hook, look up its neighbour by class
 * and report the move through OnPageChanged. Button codes travel the other way, from a page
 * through its list to OnButtonState. Start must come first, because Next and Back do nothing
 * without a current page.
 */
#include "ui/wizard/PageController.h"

#include <QHideEvent>
#include <QShowEvent>
#include <algorithm>

#include "core/Exceptions.h"
#include "ui/wizard/Dialogs.h"

// ---- TPage

TPage::TPage(QWidget* owner) : TSizeableForm(owner) {}

TPage::~TPage() {
  // Takes the slot out of the list, so that TPages keeps no pointer to a destroyed page.
  if (Pages) Pages->Remove(this);
}

bool TPage::CloseQuery() {
  return MessageDlg(nullptr, QString::fromUtf8("Вы действительно хотите выйти?"),
                    QString::fromUtf8("Выход из приложения"), QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No) == QMessageBox::Yes;
}

TPageController* TPage::GetController() const { return Pages ? Pages->Controller : nullptr; }

void TPage::SetButtonState(int code, bool value) {
  // A page outside a list drops the code. That includes a page still in its constructor, since
  // Pages is set only afterwards.
  if (TPageController* controller = GetController()) controller->DoButtonState(code, value);
}

void TPage::EnableNavigation() {
  // Enabling goes before the focus code, since Qt gives no focus to a disabled widget.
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
  // Cleared before the throw, so that one failed showing is reported once.
  ShowError = nullptr;
  std::rethrow_exception(error);
}

// ---- TPages

TPages::~TPages() {
  // Each page removes itself; pages never made go with their slots.
  for (;;) {
    // Searched afresh each round: deleting a page erases its slot through Remove, which
    // invalidates the iterator.
    auto made = std::find_if(List.begin(), List.end(), [](const TSlot& slot) { return slot.Page != nullptr; });
    if (made == List.end()) break;
    delete made->Page;
  }
}

void TPages::Add(TPage* page) {
  List.push_back({page, nullptr, {}});
  page->Pages = this;
}

void TPages::AddLater(TPageClass pageClass, std::function<TPage*()> create) {
  List.push_back({nullptr, pageClass, std::move(create)});
}

TPage* TPages::Make(TSlot& slot) {
  if (!slot.Page) {
    // The slot may move while the page is made (a page that registers another): find it
    // again by its factory's place afterwards.
    const size_t index = static_cast<size_t>(&slot - List.data());
    TPage* page = List[index].Create();
    List[index].Page = page;
    List[index].Create = nullptr;
    // Linked before InitPage, so that InitPage can already reach the controller and send button
    // codes.
    page->Pages = this;
    if (Initialised) page->InitPage();
    return page;
  }
  return slot.Page;
}

// A negative index becomes a huge size_t, so at() throws std::out_of_range for it as it does past
// the end.
TPage* TPages::Items(int index) { return Make(List.at(static_cast<size_t>(index))); }

void TPages::Remove(TPage* page) {
  page->Pages = nullptr;
  List.erase(std::remove_if(List.begin(), List.end(), [page](const TSlot& slot) { return slot.Page == page; }),
             List.end());
}

TPage* TPages::FindByClass(TPageClass pageClass) {
  if (!pageClass) return nullptr;
  for (TSlot& slot : List) {
    // A page not made yet is judged by its registered class, so the search itself makes no page
    // but the one it returns.
    const QMetaObject* meta = slot.Page ? slot.Page->metaObject() : slot.Class;
    // Returns at once after Make, which may have grown List and invalidated this loop.
    if (meta && meta->inherits(pageClass)) return Make(slot);
  }
  return nullptr;
}

TPage* TPages::FindByClassName(const char* className) {
  for (TSlot& slot : List)
    for (const QMetaObject* meta = slot.Page ? slot.Page->metaObject() : slot.Class; meta; meta = meta->superClass())
      if (qstrcmp(meta->className(), className) == 0) return Make(slot);
  return nullptr;
}

void TPages::InitPages() {
  Initialised = true;
  for (TSlot& slot : List)
    if (slot.Page) slot.Page->InitPage();
}

int TPages::MadeCount() const {
  return static_cast<int>(std::count_if(List.begin(), List.end(), [](const TSlot& slot) { return slot.Page; }));
}

// ---- TPageController

TPageController::TPageController(const std::vector<TPageRow>& table) : Pages(new TPages(this)) { CreatePages(table); }

TPageController::~TPageController() { delete Pages; }

void TPageController::CreatePages(const std::vector<TPageRow>& table) {
  for (const TPageRow& row : table) {
    // Captures a copy of the row, because the factory may run long after the table is gone.
    auto make = [row] {
      TPage* page = row.Create();
      page->StepNo = row.StepNo;
      page->ImageIndex = row.ImageIndex;
      page->PrevPage = row.PrevPage;
      page->NextPage = row.NextPage;
      return page;
    };
    if (row.Class)
      Pages->AddLater(row.Class, make);
    else
      Pages->Add(make());
  }
}

void TPageController::Start() {
  // When every row has a class, no page exists yet: InitPages just sets the flag, and Items(0)
  // makes the first page and runs its InitPage.
  Pages->InitPages();
  CurrentPage = Pages->Count() > 0 ? Pages->Items(0) : nullptr;
}

void TPageController::Next() {
  if (!CurrentPage) return;
  try {
    // Runs before NextPage is read, so the page can still redirect the move; an exception here
    // skips the move.
    CurrentPage->DoNext();
    // A class missing from the list keeps the current page: a null page would leave the
    // wizard with no page at all.
    if (TPage* page = Pages->FindByClass(CurrentPage->NextPage)) {
      // Set before the notice, so that the handler sees the new page. An error thrown by the
      // handler is shown with the move already made.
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
