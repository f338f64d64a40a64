#pragma once
// The wizard's pages and the controller that moves between them.
//
// A page never touches the host's buttons: it sends button codes through the controller
// (TPage::EnableNavigation and the other helpers), and the host applies them:
//   0 Next enabled/disabled, 1 Back enabled/disabled, 2 focus Next, 3 focus Back,
//   4 Next default (false: Back), 5 Back default (false: Next), 6 settings button.
// Pages are linked by class (their Qt meta-object), so a page may redirect NextPage in
// DoNext or PrevPage while it is shown. Everything here runs on the GUI thread.

#include <QMetaObject>
#include <exception>
#include <functional>
#include <vector>

#include "ui/wizard/SizeableForm.h"

class TPageController;
class TPages;

enum TButtonCode {
  bcNextEnabled = 0,
  bcPrevEnabled = 1,
  bcNextFocus = 2,
  bcPrevFocus = 3,
  bcNextDefault = 4,
  bcPrevDefault = 5,
  bcSettingsEnabled = 6,
};

using TPageClass = const QMetaObject*;

class TPage : public TSizeableForm {
  Q_OBJECT

 public:
  explicit TPage(QWidget* owner = nullptr);
  ~TPage() override;  // leaves its list first

  TPageClass NextPage = nullptr;
  TPageClass PrevPage = nullptr;
  int StepNo = 0;
  int ImageIndex = 0;

  // Asked on the current page when the host is about to close; base: the exit question.
  virtual bool CloseQuery();
  // Once per page at start-up.
  virtual void InitPage() {}
  // On Next before the move; raise to stay (the controller shows the message).
  virtual void DoNext() {}
  // On Back before the move.
  virtual void DoBack() {}

  TPages* GetPages() const { return Pages; }
  TPageController* GetController() const;
  QString GetCaption() const { return windowTitle(); }

  void SetButtonState(int code, bool value);
  void EnableNavigation();  // Next and Back enabled, focus and default on Next
  void AllowNextOnly();     // Next enabled, focused, default; Back disabled
  void AllowBackOnly();     // Next disabled; Back enabled, default, focused
  void EnableSettings(bool value);
  void DisableNavigation();  // Next and Back disabled

  // An error that FormShow raised while the page was being shown; the host rethrows it
  // after showing the page, so that the caller of the move sees it (Qt's event delivery
  // must not carry exceptions).
  void RethrowShowError();

 protected:
  // Per-visit work, each time the host makes the page visible.
  virtual void FormShow() {}
  void showEvent(QShowEvent* event) override;
  // Each time the host hides the page again (a minimised window is no leaving).
  virtual void FormHide() {}
  void hideEvent(QHideEvent* event) override;

 private:
  friend class TPages;
  TPages* Pages = nullptr;
  std::exception_ptr ShowError;
};

// The pages in registration order; owns them: destroying the list destroys every page,
// first to last. A page may be registered before it exists (AddLater): it is made the first
// time it is looked up, so the window shows without waiting for pages nobody has asked for.
class TPages {
 public:
  explicit TPages(TPageController* controller) : Controller(controller) {}
  ~TPages();
  TPages(const TPages&) = delete;
  TPages& operator=(const TPages&) = delete;

  TPageController* const Controller;

  int Count() const { return static_cast<int>(List.size()); }
  // Makes the page when it does not exist yet.
  TPage* Items(int index);
  void Add(TPage* page);
  // A page of the class, made by create when it is first looked up.
  void AddLater(TPageClass pageClass, std::function<TPage*()> create);
  void Remove(TPage* page);
  // The first page whose class is the given one or derives from it; null if none.
  TPage* FindByClass(TPageClass pageClass);
  // The same by the class's name (for pages of targets that cannot link each other).
  TPage* FindByClassName(const char* className);
  // InitPage on each page made so far, in order; from then on a page made later runs its
  // InitPage when it is made, before anyone can use it.
  void InitPages();
  // How many pages exist now.
  int MadeCount() const;

 private:
  struct TSlot {
    TPage* Page = nullptr;
    TPageClass Class = nullptr;  // of a page not made yet
    std::function<TPage*()> Create;
  };
  TPage* Make(TSlot& slot);

  std::vector<TSlot> List;
  bool Initialised = false;
};

// One row of a page table: how to make the page and where it sits in the graph. With its
// class given, the page is made when it is first looked up; without, at once.
struct TPageRow {
  std::function<TPage*()> Create;
  int StepNo;
  int ImageIndex;
  TPageClass NextPage;
  TPageClass PrevPage;
  TPageClass Class = nullptr;
};

class TPageController {
 public:
  // The wizard's fifteen pages.
  TPageController();
  // Another graph (the first row is the start page).
  explicit TPageController(const std::vector<TPageRow>& table);
  ~TPageController();
  TPageController(const TPageController&) = delete;
  TPageController& operator=(const TPageController&) = delete;

  TPages* const Pages;
  TPage* CurrentPage = nullptr;
  std::function<void(TPageController* sender)> OnPageChanged;
  std::function<void(TPageController* sender, int code, bool value)> OnButtonState;
  // A step that holds the GUI thread begins (true) or has ended (false): the host greys
  // its buttons meanwhile (TBusyStep).
  std::function<void(TPageController* sender, bool busy)> OnBusy;

  // InitPage on every page made so far in order (the others run theirs when they are
  // made), then the first page becomes current (the host shows it itself: no
  // OnPageChanged).
  void Start();
  // DoNext of the current page, then the move to its NextPage. An error of DoNext or of
  // the new page's FormShow is shown in the error box; EAbort is silent.
  void Next();
  // DoBack, then the move to PrevPage (errors are the caller's).
  void Back();
  bool CanClose();
  // The settings dialog through the application manager.
  void ShowParams();

  void DoPageChanged();
  void DoButtonState(int code, bool value);
  void DoBusy(bool busy);

  // The wizard's page table, in registration order.
  static std::vector<TPageRow> WizardPageTable();

 private:
  void CreatePages(const std::vector<TPageRow>& table);
};

template <class TForm>
TPageClass PageClass() {
  return &TForm::staticMetaObject;
}
