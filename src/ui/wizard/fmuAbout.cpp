/*
 * Shows a fixed-size modal box in which two labels act as links. ShowAbout builds the dialog on
 * the stack, fills in the caller's title and lines, centres it on the primary screen and blocks
 * until it is closed. The constructor makes the dialog an event filter on both labels, and
 * eventFilter turns a left-button release there into a request to the desktop to open the address.
 */
#include "ui/wizard/fmuAbout.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>

#include "ui_fmuAbout.h"
#include "ui/wizard/Images.h"
#include "ui/wizard/WizardApp.h"

// A neutral placeholder maker: this project's own, no real company.
const char* const TfmAbout::kWebAddress = "https://vorlink.example/";
const char* const TfmAbout::kSupportMail = "support@vorlink.example";

TfmAbout::TfmAbout(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TfmAbout>()) {
  ui->setupUi(this);
  ApplyFontFamilies(this);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(335, 232);
  ui->Image->setPixmap(ProgramImage());
  ui->lblURL->setText(QLatin1String(kWebAddress));
  ui->lblSupportMail->setText(QLatin1String(kSupportMail));
  ui->lblURL->installEventFilter(this);
  ui->lblSupportMail->installEventFilter(this);
  // OK is both the default and the cancel button (Escape closes a QDialog by reject).
  connect(ui->btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

TfmAbout::~TfmAbout() = default;

// Returning true ends the handling of the release, so the label never sees it; other events go on
// to QDialog.
bool TfmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == ui->lblURL) {
      lblURLClick();
      return true;
    }
    if (watched == ui->lblSupportMail) {
      lblSupportMailClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfmAbout::lblURLClick() { QDesktopServices::openUrl(QUrl(QLatin1String(kWebAddress))); }

void TfmAbout::lblSupportMailClick() {
  QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QLatin1String(kSupportMail)));
}

void ShowAbout(QWidget* owner, const QString& title, const QStringList& lines) {
  TfmAbout about(owner);
  about.ui->NameLabel->setText(title);
  about.ui->lbVersion->addItems(lines);
  // Without a primary screen no position is set. Subtracting the box's own centre, (167, 115) for
  // 335 by 232, turns the screen's centre into the top-left corner.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    about.move(screen->availableGeometry().center() - about.rect().center());
  about.exec();
}
