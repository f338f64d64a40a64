#include "ui/wizard/fmuMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <exception>

#include "core/VersionInfo.h"
#include "ui_fmuMain.h"
#include "ui/wizard/Dialogs.h"
#include "ui/wizard/Images.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/fmuAbout.h"

TfmMain::TfmMain(std::function<TPageController*()> makeController, QWidget* parent)
    : TSizeableForm(parent), ui(std::make_unique<Ui::TfmMain>()), MakeController(std::move(makeController)) {
  ui->setupUi(this);
  // The caption band is white through its palette (the form fills it): a style sheet would
  // bring Qt's style-sheet machinery into the start, about 1 ms with the device list's.
  QPalette band = ui->pnlCapInfo->palette();
  band.setColor(QPalette::Window, Qt::white);
  ui->pnlCapInfo->setPalette(band);
  setWindowTitle(QStringLiteral("Vorlink v") + ToQString(GetFileVersionText()));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(626, 447);
  ui->btnAbout->setIcon(ButtonIcon("About"));
  ui->btnShowParams->setIcon(ButtonIcon("Settings"));
  SetDefaultButton(ui->btnNext);

  connect(ui->btnNext, &QPushButton::clicked, this, &TfmMain::btnNextClick);
  connect(ui->btnPrev, &QPushButton::clicked, this, &TfmMain::btnPrevClick);
  connect(ui->btnShowParams, &QPushButton::clicked, this, &TfmMain::btnShowParamsClick);
  connect(ui->btnAbout, &QPushButton::clicked, this, &TfmMain::btnAboutClick);
  connect(ui->btnExit, &QPushButton::clicked, this, &TfmMain::btnExitClick);

  // FormCreate: the pages exist and are initialised before the window shows.
  TPageController* controller = GetController();
  controller->OnPageChanged = [this](TPageController*) { PageChanged(); };
  controller->OnButtonState = [this](TPageController*, int code, bool value) { ButtonState(code, value); };
  controller->OnBusy = [this](TPageController*, bool busy) { SetBusy(busy); };
  GuardedCall([&] { controller->Start(); });
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  show();
  GuardedCall([this] { PageChanged(); });
}

TfmMain::~TfmMain() {
  // The pages sit in the container: free them through the controller before the widgets go.
  CurrentPage = nullptr;
  delete Controller;
  Controller = nullptr;
}

TPageController* TfmMain::GetController() {
  if (!Controller) Controller = MakeController ? MakeController() : new TPageController();
  return Controller;
}

void TfmMain::PageChanged() {
  if (!isVisible()) show();
  ShowPage(GetController()->CurrentPage);  // refreshes the buttons
}

void TfmMain::ShowPage(TPage* page) {
  if (page != CurrentPage) {
    if (CurrentPage) CurrentPage->hide();
    if (page) {
      if (page->parentWidget() != ui->pnlContainer) page->setParent(ui->pnlContainer, Qt::Widget);
      page->setGeometry(ui->pnlContainer->contentsRect());
      ui->lblCaption->setText(QString::number(page->StepNo) + QStringLiteral(". ") + page->GetCaption());
      ui->imgCaption->setPixmap(CaptionImage(page->ImageIndex));
    }
    CurrentPage = page;
    if (page) {
      page->show();  // its FormShow runs now
      // Where the page put the focus on one of its own inputs it stays; otherwise it goes to
      // Next when Next can be pressed, never to a button that the hidden page's input
      // passed it on to (Space would open the about box).
      QWidget* focus = QApplication::focusWidget();
      const bool onPage = focus && page->isAncestorOf(focus) && focus->isEnabled() && focus->isVisible();
      if (!onPage && ui->btnNext->isEnabled()) FocusButton(ui->btnNext);
    }
  }
  RefreshButtons();
  // An error of the page's FormShow goes to whoever moved to the page, after the window
  // shows the new page consistently.
  if (page) page->RethrowShowError();
}

void TfmMain::ButtonState(int code, bool value) {
  switch (code) {
    case bcNextEnabled:
      ui->btnNext->setEnabled(value);
      break;
    case bcPrevEnabled:
      ui->btnPrev->setEnabled(value);
      break;
    case bcNextFocus:
      if (value) FocusButton(ui->btnNext);
      break;
    case bcPrevFocus:
      if (value) FocusButton(ui->btnPrev);
      break;
    case bcNextDefault:
      SetDefaultButton(value ? ui->btnNext : ui->btnPrev);
      break;
    case bcPrevDefault:
      SetDefaultButton(value ? ui->btnPrev : ui->btnNext);
      break;
    case bcSettingsEnabled:
      ui->btnShowParams->setEnabled(value);
      break;
    default:
      break;
  }
  RefreshButtons();
}

void TfmMain::FocusButton(QPushButton* button) {
  if (Busy)
    PendingFocus = button;
  else
    button->setFocus();
}

void TfmMain::SetBusy(bool busy) {
  Busy = busy;
  ui->pnlNavigate->setEnabled(!busy);
  if (busy || !PendingFocus) return;
  PendingFocus->setFocus();
  PendingFocus = nullptr;
}

void TfmMain::RefreshButtons() {
  // Immediate repaint, so a state change shows while a long handler is still running.
  if (!isVisible()) return;
  repaint();  // the buttons with it
}

void TfmMain::btnNextClick() {
  GuardedCall([this] { GetController()->Next(); });
  RefreshButtons();
}

void TfmMain::btnPrevClick() {
  GuardedCall([this] { GetController()->Back(); });
  RefreshButtons();
}

void TfmMain::btnShowParamsClick() {
  GuardedCall([this] { GetController()->ShowParams(); });
}

void TfmMain::btnAboutClick() {
  GuardedCall([this] {
    ShowAbout(this, QString::fromUtf8("О программе"),
              {QStringLiteral("Vorlink"), QString::fromUtf8("Версия программы: ") + ToQString(GetFileVersionText())});
  });
}

void TfmMain::btnExitClick() { close(); }

void TfmMain::closeEvent(QCloseEvent* event) {
  bool canClose = false;
  GuardedCall([&] { canClose = GetController()->CanClose(); });
  if (canClose)
    event->accept();
  else
    event->ignore();
}
