#pragma once
// The program's only top-level window: caption band (step, caption, picture), the current
// page in the container, and the navigation buttons that the pages steer through the
// controller's button codes. Every way of closing asks the current page's CloseQuery.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/wizard/SizeableForm.h"

namespace Ui {
class TfmMain;
}
class TPage;
class TPageController;
class QPushButton;

class TfmMain : public TSizeableForm {
  Q_OBJECT

 public:
  // makeController: another page graph (tests); by default the wizard's fifteen pages.
  explicit TfmMain(std::function<TPageController*()> makeController = {}, QWidget* parent = nullptr);
  ~TfmMain() override;

  TPageController* GetController();
  TPage* GetCurrentPage() const { return CurrentPage; }

  void PageChanged();
  void ShowPage(TPage* page);
  void ButtonState(int code, bool value);
  void RefreshButtons();
  // While a page's step holds the GUI thread the buttons are greyed; a focus that a page
  // asks for meanwhile is given when the step has ended.
  void SetBusy(bool busy);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void btnNextClick();
  void btnPrevClick();
  void btnShowParamsClick();
  void btnAboutClick();
  void btnExitClick();
  void FocusButton(QPushButton* button);

  std::unique_ptr<Ui::TfmMain> ui;
  std::function<TPageController*()> MakeController;
  TPageController* Controller = nullptr;
  TPage* CurrentPage = nullptr;
  bool Busy = false;
  QPointer<QPushButton> PendingFocus;
};
