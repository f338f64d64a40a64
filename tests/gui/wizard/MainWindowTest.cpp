// The main window with the wizard's real page graph: the three paths walked with Next and
// Back, the close question, the about box, and the main-thread queue drained by Qt's loop.

#include <QDesktopServices>
#include <QDirIterator>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <thread>

#include "support/GuiTestSupport.h"
#include "comm/MainThreadQueue.h"
#include "manager/AppManager.h"
#include "core/VersionInfo.h"
#include "ui/wizard/Images.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/WizardApp.h"
#include "ui/wizard/fmuAbout.h"
#include "ui/wizard/fmuMain.h"

namespace {

const QStringList kAllImages = {"NK.bin", "NBoot.bin", "EBoot.nb0", "QvPwr.bin"};

struct TStep {
  char Action;  // 'N' Next, 'B' Back, 'J' / 'W' / 'P' click that task's radio button first
  const char* Page;
  const char* Caption;  // nullptr: not checked
};

struct TPath {
  const char* Name;
  int DeviceId;
  int TaskType;
  std::vector<TStep> Steps;
};

class PathTest : public WizardTest, public ::testing::WithParamInterface<TPath> {};

TEST_P(PathTest, WalksWithNextAndBack) {
  const TPath& path = GetParam();
  Configure(path.DeviceId, path.TaskType, path.DeviceId, MakeImages("img", kAllImages));
  StartWizard();
  EXPECT_EQ(CurrentPageName(), "TfmSelectDevice");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("1. Выбор типа устройства"));
  int stepNo = 0;
  for (const TStep& step : path.Steps) {
    ++stepNo;
    const char* radio = step.Action == 'J'   ? "rbJTAG"
                        : step.Action == 'W' ? "rbWinCE"
                        : step.Action == 'P' ? "rbPwr"
                                             : nullptr;
    if (radio) {
      auto* button = Main->GetController()->CurrentPage->findChild<QRadioButton*>(QLatin1String(radio));
      ASSERT_NE(button, nullptr) << "step " << stepNo;
      QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    }
    if (step.Action == 'B')
      ClickPrev();
    else
      ClickNext();
    ASSERT_EQ(CurrentPageName(), QLatin1String(step.Page)) << path.Name << ", step " << stepNo;
    if (step.Caption) {
      EXPECT_EQ(CaptionText(), QString::fromUtf8(step.Caption)) << "step " << stepNo;
    }
    // The focus after the move: where the page puts it (the model list, the chosen task),
    // else on Next when it can be pressed, on Back when only Back can.
    QString focus = QStringLiteral("btnNext");
    if (CurrentPageName() == "TfmSelectDevice") focus = QStringLiteral("lvDevices");
    if (CurrentPageName() == "TfmSelectTask")
      for (const char* name : {"rbJTAG", "rbWinCE", "rbPwr"})
        if (Child<QRadioButton>(name)->isChecked()) focus = QLatin1String(name);
    if (CurrentPageName() == "TfmWinConnection") focus = QStringLiteral("btnPrev");  // no menu yet
    EXPECT_EQ(FocusName(), focus) << path.Name << ", step " << stepNo;
    EXPECT_FALSE(Main->findChild<QLabel*>(QStringLiteral("imgCaption"))->pixmap().isNull());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Wizard, PathTest,
    ::testing::Values(TPath{"boot loader",
                            7,
                            0,
                            // Next on the connection page checks the link to the terminal:
                            // tests/gui/comm and tests/gui/bootloader walk the rest of the path against vorlink-sim.
                            {{'N', "TfmSelectTask", "2. Выберите задачу"},
                             {'N', "TfmJTAGConnection", "3. Установка связи"},
                             {'B', "TfmSelectTask", nullptr},
                             {'B', "TfmSelectDevice", nullptr},
                             {'N', "TfmSelectTask", nullptr},
                             {'N', "TfmJTAGConnection", nullptr}}},
                      TPath{"power board chosen on the task page",
                            7,
                            0,
                            {{'N', "TfmSelectTask", nullptr},
                             {'P', "TfmPwrConnection", "3. Установка связи"},
                             {'B', "TfmSelectTask", nullptr},
                             {'N', "TfmPwrConnection", nullptr}}},  // the choice was remembered
                      TPath{"Windows CE on a model with three tasks",
                            7,
                            1,
                            // Next on the connection page waits for the terminal's boot menu:
                            // tests/gui/wince walks the rest of the path against vorlink-sim.
                            {{'N', "TfmSelectTask", nullptr},
                             {'N', "TfmWinConnection", "3. Установка связи по COM-порту"},
                             {'B', "TfmSelectTask", nullptr},  // the model has other tasks: back to the task page
                             {'N', "TfmWinConnection", nullptr}}},
                      TPath{"Windows CE on a single-task model skips the task page",
                            1,
                            0,
                            {{'N', "TfmWinConnection", nullptr},
                             {'B', "TfmSelectDevice", nullptr},
                             {'N', "TfmWinConnection", nullptr}}},
                      TPath{"switching from boot loader to Windows CE on the task page",
                            7,
                            0,
                            {{'N', "TfmSelectTask", nullptr},
                             {'W', "TfmWinConnection", nullptr},
                             {'B', "TfmSelectTask", nullptr},
                             {'J', "TfmJTAGConnection", nullptr}}}),
    [](const ::testing::TestParamInfo<TPath>& info) { return "Path" + std::to_string(info.index); });

class MainWindowTest : public WizardTest {};

TEST_F(MainWindowTest, WindowHasItsFixedClientAreaAndVersionCaption) {
  Configure(1, 0);
  StartWizard();
  EXPECT_EQ(Main->size(), QSize(626, 447));
  EXPECT_EQ(Main->minimumSize(), Main->maximumSize());
  EXPECT_EQ(Main->windowTitle(), QStringLiteral("Vorlink v") + QString::fromStdString(GetFileVersionText()));
  // The title is shown as it is: with a display name of the application, Qt would append
  // " — Vorlink" to it and to every message box's caption. Without one, the display name
  // follows the application's name.
  QCoreApplication::setApplicationName(QStringLiteral("probe"));
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("probe")) << "a display name is set";
  QCoreApplication::setApplicationName(QStringLiteral("Vorlink"));
  TPage* page = Main->GetController()->CurrentPage;
  EXPECT_EQ(page->parentWidget(), Main->findChild<QWidget*>(QStringLiteral("pnlContainer")));
  EXPECT_EQ(page->size(), QSize(626, 356));
  EXPECT_TRUE(Button("btnShowParams")->isEnabled());
  // The image buttons draw their picture greyed when disabled.
  for (const char* name : {"btnAbout", "btnShowParams"}) {
    const QIcon icon = Button(name)->icon();
    ASSERT_FALSE(icon.isNull()) << name;
    EXPECT_NE(icon.pixmap(16, QIcon::Disabled).toImage(), icon.pixmap(16, QIcon::Normal).toImage()) << name;
  }
  for (int i = 0; i < kCaptionImageCount; ++i) EXPECT_FALSE(CaptionImage(i).isNull()) << i;
  // The headings in Arial, or the font that stands in for it, at 12 points bold.
  for (QWidget* form : {static_cast<QWidget*>(Main.get()), static_cast<QWidget*>(page)}) {
    const QFont heading = form->findChild<QLabel*>(form == page ? QStringLiteral("lblStep") : QStringLiteral("lblCaption"))->font();
    EXPECT_EQ(heading.family(), InstalledFontFamily(QStringLiteral("Arial")));
    EXPECT_EQ(heading.pointSize(), 12);
    EXPECT_TRUE(heading.bold());
  }
  // The window's icon is the program's picture, read only when a window system asks for it.
  const QIcon icon = Main->windowIcon();
  ASSERT_FALSE(icon.availableSizes().isEmpty());
  EXPECT_EQ(icon.pixmap(64).toImage(), ProgramImage().toImage());
}

// Every picture of the resources reads, in its colours: the file states' green tick and red
// cross (a channel order read wrongly would swap them), the caption's blue "i".
TEST(WizardImages, EveryPictureReadsInItsColours) {
  InitWizardResources();
  int count = 0;
  for (QDirIterator it(QStringLiteral(":/images"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
    const QString path = it.next();
    EXPECT_FALSE(ResourcePixmap(path).isNull()) << path.toStdString();
    ++count;
  }
  EXPECT_GE(count, 30);
  EXPECT_TRUE(ResourcePixmap(QStringLiteral(":/translations/qtbase_ru.qm")).isNull()) << "not a picture";
  // The colour that the opaque pixels have most of: 0 red, 1 green, 2 blue.
  const auto strongest = [](const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    double sums[3] = {};
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor colour = image.pixelColor(x, y);
        sums[0] += colour.red() * colour.alphaF();
        sums[1] += colour.green() * colour.alphaF();
        sums[2] += colour.blue() * colour.alphaF();
      }
    return static_cast<int>(std::max_element(sums, sums + 3) - sums);
  };
  EXPECT_EQ(strongest(FileStateImage(1)), 1);
  EXPECT_EQ(strongest(FileStateImage(0)), 0);
  EXPECT_EQ(strongest(CaptionImage(1)), 2);
}

struct TCloseCase {
  const char* Name;
  bool ByExitButton;
  QMessageBox::StandardButton Answer;
};

class CloseQuestionTest : public WizardTest, public ::testing::WithParamInterface<TCloseCase> {};

TEST_P(CloseQuestionTest, AsksOnEveryWayOfClosing) {
  const TCloseCase& c = GetParam();
  Configure(7, 0, 7, MakeImages("img", kAllImages));
  StartWizard();
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmSelectTask");
  Modal->AnswerBox(c.Answer);
  if (c.ByExitButton)
    QTest::mouseClick(Button("btnExit"), Qt::LeftButton);
  else
    Main->close();  // the window's close box arrives as the same close event
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  EXPECT_EQ(Modal->Boxes[0].Text, QString::fromUtf8("Вы действительно хотите выйти?"));
  EXPECT_EQ(Modal->Boxes[0].Caption, QString::fromUtf8("Выход из приложения"));
  EXPECT_EQ(Modal->Boxes[0].Icon, QMessageBox::Question);
  EXPECT_EQ(Modal->Boxes[0].DefaultButton, QMessageBox::No);
  if (c.Answer == QMessageBox::No) {
    EXPECT_TRUE(Main->isVisible());
    EXPECT_EQ(CurrentPageName(), "TfmSelectTask");
    EXPECT_EQ(CaptionText(), QString::fromUtf8("2. Выберите задачу"));
  } else {
    EXPECT_FALSE(Main->isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(Wizard, CloseQuestionTest,
                         ::testing::Values(TCloseCase{"ExitNo", true, QMessageBox::No},
                                           TCloseCase{"ExitYes", true, QMessageBox::Yes},
                                           TCloseCase{"CloseBoxNo", false, QMessageBox::No},
                                           TCloseCase{"CloseBoxYes", false, QMessageBox::Yes}),
                         [](const ::testing::TestParamInfo<TCloseCase>& info) { return info.param.Name; });

TEST_F(MainWindowTest, AboutBoxShowsTitleVersionAndOpensBothLinks) {
  Configure(1, 0);
  StartWizard();
  TUrlCatcher catcher;
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "Open");
  QStringList rows;
  QString name, caption;
  Modal->HandleModal([&](QWidget* modal) {
    auto* about = qobject_cast<TfmAbout*>(modal);
    ASSERT_NE(about, nullptr);
    caption = about->windowTitle();
    name = about->findChild<QLabel*>(QStringLiteral("NameLabel"))->text();
    auto* list = about->findChild<QListWidget*>(QStringLiteral("lbVersion"));
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
    QTest::mouseClick(about->findChild<QLabel*>(QStringLiteral("lblURL")), Qt::LeftButton);
    QTest::mouseClick(about->findChild<QLabel*>(QStringLiteral("lblSupportMail")), Qt::LeftButton);
    QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
  });
  QTest::mouseClick(Button("btnAbout"), Qt::LeftButton);
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  EXPECT_EQ(caption, QString::fromUtf8("О программе"));
  EXPECT_EQ(name, QString::fromUtf8("О программе"));
  EXPECT_EQ(rows, QStringList({QStringLiteral("Vorlink"), QString::fromUtf8("Версия программы: ") +
                                                              QString::fromStdString(GetFileVersionText())}));
  EXPECT_EQ(catcher.Opened, (std::vector<QString>{QString::fromLatin1(TfmAbout::kWebAddress),
                                                  QStringLiteral("mailto:") + QLatin1String(TfmAbout::kSupportMail)}));
}

TEST(MainThreadQueueTest, CallsPostedFromAnotherThreadRunOnTheGuiThreadFromQtsLoop) {
  std::atomic<bool> ran{false};
  std::thread::id ranOn;
  std::thread worker([&] {
    GetMainThreadQueue().Post([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.load(); }, 2000));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

}  // namespace
