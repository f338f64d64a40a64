// The boot-loader and power-board paths through the wizard against the simulated terminal, to
// the images in its flash; a failed run's texts and picture; Stop and the close question
// during a run, and in each phase; a missing image file.

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "support/SerialPagesSupport.h"
#include "ui/bootloader/WorkLoadPage.h"
#include "bootloader/untJTAGLoader.h"
#include "core/RunJournal.h"
#include "core/Sha256.h"
#include "ui/comm/fmuSerialConnection.h"
#include "manager/AppManager.h"
#include "ui/wizard/Images.h"
#include "ui/wizard/fmuMain.h"

namespace {

const QString kSuccess = QString::fromUtf8("Запись выполнена успешно");
// The advice below every failure of a boot-loader write that has begun erasing.
const QString kErased =
    QString::fromUtf8("\nЗагрузчик в терминале стерт: запишите его еще раз, прежде чем выключать терминал.");

// A file of the images folder as the pages name it, with the system's separators.
QString ImagePath(const QString& images, const char* name) {
  return QDir::toNativeSeparators(QDir(images).filePath(QLatin1String(name)));
}

// What a memo showed when it was last painted.
class TPaintWatch : public QObject {
 public:
  explicit TPaintWatch(QPlainTextEdit* memo) : Memo(memo) { memo->viewport()->installEventFilter(this); }
  QString LastPainted;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) LastPainted = Memo->toPlainText();
    return false;
  }

 private:
  QPlainTextEdit* Memo;
};

class SerialLoadPageTest : public SerialPagesTest {
 protected:
  // From the connection page (port chosen and checked) through the confirmation page to the
  // load page, whose run starts at once.
  void GoToLoadPage(const char* port) {
    Choose("cbPortNumber", port);
    Click("btnCheckConnection");
    ClickNext();
    ClickNext();
  }
  QString StatusLine() const { return PageText().section('\n', 0, 0); }
  bool ShowsPicture(int index) const {
    auto* image = Child<QLabel>("imgStatus");
    return image && image->isVisible() && SameImage(image->pixmap(), StatusImage(index));
  }
  bool RunEnded() const { return NextEnabled() && !Child<QPushButton>("btnStop")->isEnabled() && PageText().contains('\n'); }
  bool WaitRunEnded(int timeoutMs = 60000) {
    return WaitFor([&] { return RunEnded(); }, timeoutMs);
  }
  QString Label(const char* name) const { return Child<QLabel>(name)->text(); }
  // The finished page: the heading says so, Next only, settings on, Stop off, the closing
  // line under the result.
  void ExpectFinished(const QString& result, int picture) {
    EXPECT_EQ(PageText(), result + "\n" + QString::fromUtf8(TfmWorkLoad::kNextLine));
    EXPECT_EQ(Label("lblInfo"), QString::fromUtf8(picture == siDone ? "Загрузка завершена" : "Загрузка не выполнена"));
    EXPECT_TRUE(ShowsPicture(picture));
    EXPECT_TRUE(NextEnabled());
    EXPECT_FALSE(PrevEnabled());
    EXPECT_TRUE(Button("btnShowParams")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("btnStop")->isEnabled());
    EXPECT_FALSE(static_cast<TfmWorkLoad*>(CurrentPage())->IsTimerActive());
  }
  // A run slow enough to be caught half-way: the line paced at 9600 baud.
  void StartSlowBootLoaderRun() {
    StartSim({"--jtag", "3", "--pace"});
    ConfigureTask(tkBootLoader, MakeSampleImages());
    OpenConnectionPage();
    GoToLoadPage("COM3");
    ASSERT_EQ(CurrentPageName(), "TfmJTAGLoad");
    ASSERT_TRUE(WaitFor([&] { return Child<QPushButton>("btnStop")->isEnabled() && BlocksDone() > 0; }, 10000));
  }
  int BlocksDone() const { return Label("lblBlocks").section(' ', 1).section('/', 0, 0).toInt(); }
  // Beside the settings file of the test's data folder.
  std::string JournalFile() const { return JournalFileBeside(GetAppManager().Params.GetIniFileName()); }
};

TEST_F(SerialLoadPageTest, BootLoaderPathSearchesChecksConfirmsAndWritesBothImagesIntoFlash) {
  const std::string flash = QFile::encodeName(Home.filePath("flash.bin")).toStdString();
  StartSim({"--silent", "1", "--jtag", "3", "--flash-out", "3=" + flash});
  const QString images = MakeSampleImages();
  ConfigureTask(tkBootLoader, images);
  OpenConnectionPage();
  EXPECT_EQ(CaptionText(), QString::fromUtf8("3. Установка связи"));

  Click("btnFindDevice");
  ASSERT_TRUE(WaitFor([&] { return !static_cast<TfmSerialConnection*>(CurrentPage())->IsSearching(); }, 20000));
  EXPECT_EQ(Child<QComboBox>("cbPortNumber")->currentText(), "COM3");
  Click("btnCheckConnection");
  EXPECT_TRUE(RowText("COM3", colDescription).startsWith("Device ID: 0x"));

  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmJTAGConfirm");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("4. Запись загрузчика"));
  EXPECT_EQ(FocusName(), "btnNext") << "after the connection check and the move";
  const QString nboot = ImagePath(images, "NBoot.bin"), eboot = ImagePath(images, "EBoot.nb0");
  EXPECT_EQ(PageText(), "    [NBoot]: " + nboot + "\n\n    [EBoot]: " + eboot);

  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmJTAGLoad");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("4. Запись загрузчика"));
  EXPECT_EQ(Label("lblBlocks"), QString::fromUtf8("блок 0/0"));
  EXPECT_FALSE(NextEnabled());
  EXPECT_FALSE(PrevEnabled());
  EXPECT_FALSE(Button("btnShowParams")->isEnabled());
  ASSERT_TRUE(WaitRunEnded());
  ExpectFinished(kSuccess, siDone);
  EXPECT_EQ(FocusName(), "btnNext");
  // 11 erased blocks, NBoot (7900 bytes: 64 blocks) and EBoot (150000 bytes: 1172 blocks)
  // each written and read back.
  EXPECT_EQ(Label("lblBlocks"), QString::fromUtf8("блок 2483/2483"));
  EXPECT_EQ(Label("lblPercents"), "100%");
  // The totals of the run: both images' bytes, its time and mean rate.
  EXPECT_TRUE(Label("lblRate").startsWith(QString::fromUtf8("157 900 байт, "))) << Label("lblRate").toStdString();
  EXPECT_EQ(Child<QProgressBar>("ProgressBar")->value(), 100);

  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TfmSelectDevice");

  ASSERT_EQ(Sim->Stop(), 0);
  const std::string written = ReadWholeFile(QString::fromStdString(flash)).toStdString();
  const std::string nbootData = ReadWholeFile(nboot).toStdString(), ebootData = ReadWholeFile(eboot).toStdString();
  ASSERT_EQ(nbootData.size(), 7900u);
  ASSERT_GE(written.size(), 0x8000u + ebootData.size());
  EXPECT_TRUE(written.compare(0, nbootData.size(), nbootData) == 0) << "NBoot is not at 0";
  EXPECT_TRUE(written.compare(0x8000, ebootData.size(), ebootData) == 0) << "EBoot is not at 0x8000";
}

TEST_F(SerialLoadPageTest, PowerBoardPathWritesTheImageFromBlockZero) {
  const std::string flash = QFile::encodeName(Home.filePath("power.bin")).toStdString();
  StartSim({"--power", "5", "--flash-out", "5=" + flash});
  const QString images = MakeSampleImages();
  ConfigureTask(tkPower, images);
  OpenConnectionPage();
  ASSERT_EQ(CurrentPageName(), "TfmPwrConnection");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("3. Установка связи"));
  EXPECT_EQ(Child<QComboBox>("cbBaudrate")->currentText(), "38400");

  Click("btnCheckConnection");
  EXPECT_EQ(RowText("COM5", colDescription), QString::fromUtf8("связь есть"));
  EXPECT_EQ(RowText("COM5", colRate), "38400");
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmPwrConfirm");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("4. Прошивка платы питания"));
  const QString image = ImagePath(images, "QvPwr.bin");
  EXPECT_EQ(PageText(), "  " + image);
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmPwrLoad");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("4. Прошивка платы питания"));
  ASSERT_TRUE(WaitRunEnded());
  ExpectFinished(kSuccess, siDone);
  // 24676 bytes, rounded up to 256-byte pages: 97 pages of two blocks, written and read back.
  EXPECT_EQ(Label("lblBlocks"), QString::fromUtf8("блок 388/388"));
  EXPECT_TRUE(Label("lblRate").startsWith(QString::fromUtf8("24 676 байт, "))) << Label("lblRate").toStdString();

  ASSERT_EQ(Sim->Stop(), 0);
  const std::string written = ReadWholeFile(QString::fromStdString(flash)).toStdString();
  const std::string data = ReadWholeFile(image).toStdString();
  ASSERT_GE(written.size(), 194u * 128u);
  EXPECT_TRUE(written.compare(0, data.size(), data) == 0);
  EXPECT_EQ(written.substr(data.size(), 194 * 128 - data.size()), std::string(194 * 128 - data.size(), '\xFF'));
}

TEST_F(SerialLoadPageTest, ASuccessWithoutReadBackNamesTheFilesNotReadBack) {
  StartSim({"--jtag", "3", "--power", "5"});
  ConfigureTask(tkBootLoader, MakeSampleImages());
  GetAppManager().Params.SysParams.VerifyAll = false;
  const QString note = QString::fromUtf8(
      "\nБез проверки чтением: %1 (в параметрах выключено \"Проверять чтением все записанные данные\")");
  OpenConnectionPage();
  GoToLoadPage("COM3");
  ASSERT_EQ(CurrentPageName(), "TfmJTAGLoad");
  ASSERT_TRUE(WaitRunEnded());
  // NBoot is read back whatever the setting says; EBoot is not.
  ExpectFinished(kSuccess + note.arg("EBoot.nb0"), siDone);

  ClickNext();
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmSelectTask");
  QTest::mouseClick(Child<QRadioButton>("rbPwr"), Qt::LeftButton);
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmPwrConnection");
  GoToLoadPage("COM5");
  ASSERT_EQ(CurrentPageName(), "TfmPwrLoad");
  ASSERT_TRUE(WaitRunEnded());
  ExpectFinished(kSuccess + note.arg("QvPwr.bin"), siDone);

  // With the setting on, nothing to say.
  GetAppManager().Params.SysParams.VerifyAll = true;
  ClickNext();
  ClickNext();
  ClickNext();
  GoToLoadPage("COM5");
  ASSERT_TRUE(WaitRunEnded());
  ExpectFinished(kSuccess, siDone);
}

TEST_F(SerialLoadPageTest, FailedRunShowsTheErrorAndTheFailurePicture) {
  StartSim({"--jtag", "3", "--fault", "3=corrupt"});
  ConfigureTask(tkBootLoader, MakeSampleImages());
  OpenConnectionPage();
  GoToLoadPage("COM3");
  ASSERT_EQ(CurrentPageName(), "TfmJTAGLoad");
  ASSERT_TRUE(WaitRunEnded());
  // The read-back of NBoot finds the flash's wrong bit at once.
  ExpectFinished(QString::fromUtf8("Проверка данных не прошла") + kErased, siFailed);
  EXPECT_EQ(Label("lblBlocks"), QString::fromUtf8("блок 75/2483"));
  // The journal has the failed run, as the loader ended it.
  const std::vector<TRunRecord> records = ReadRunJournal(JournalFile());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Task, "bootloader");
  EXPECT_EQ(records[0].Result, TRunResult::Failure);
  EXPECT_EQ(records[0].Message, "Проверка данных не прошла");
  ASSERT_EQ(records[0].Files.size(), 2u);
  EXPECT_FALSE(records[0].Files[0].Verified) << "nothing counts as read back in a failed run";
}

TEST_F(SerialLoadPageTest, TheJournalListsTheWizardsRunWithItsTerminalAndImage) {
  StartSim({"--power", "5"});
  const QString images = MakeSampleImages();
  ConfigureTask(tkPower, images);
  ASSERT_FALSE(QFile::exists(QString::fromStdString(JournalFile())));
  OpenConnectionPage();
  GoToLoadPage("COM5");
  ASSERT_EQ(CurrentPageName(), "TfmPwrLoad");
  ASSERT_TRUE(WaitRunEnded());
  ExpectFinished(kSuccess, siDone);

  const std::vector<TRunRecord> records = ReadRunJournal(JournalFile());
  ASSERT_EQ(records.size(), 1u);
  const TRunRecord& r = records[0];
  EXPECT_EQ(r.Task, "power");
  EXPECT_EQ(r.Model, 7);
  EXPECT_EQ(r.Port, 5);
  EXPECT_EQ(r.Speed, 38400);
  EXPECT_EQ(r.Result, TRunResult::Success);
  EXPECT_EQ(r.Message, kSuccess.toStdString());
  EXPECT_GT(r.DurationMs, 0);
  const QString image = ImagePath(images, "QvPwr.bin");
  ASSERT_EQ(r.Files.size(), 1u);
  EXPECT_EQ(r.Files[0].Path, QDir::toNativeSeparators(QFileInfo(image).absoluteFilePath()).toStdString());
  EXPECT_EQ(r.Files[0].Bytes, 24676);
  EXPECT_EQ(r.Files[0].Sha256, Sha256Hex(ReadWholeFile(image).toStdString()));
  EXPECT_TRUE(r.Files[0].Verified);
}

TEST_F(SerialLoadPageTest, StopAnsweredNoKeepsTheRunAndYesEndsIt) {
  StartSlowBootLoaderRun();
  EXPECT_TRUE(ShowsPicture(siBusy));
  EXPECT_FALSE(NextEnabled());
  EXPECT_FALSE(PrevEnabled());

  Modal->AnswerBox(QMessageBox::No);
  Click("btnStop");
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  EXPECT_EQ(Modal->Boxes[0].Caption, QString::fromUtf8("Подтверждение"));
  EXPECT_EQ(Modal->Boxes[0].Text, QString::fromUtf8("Остановить операцию?"));
  EXPECT_EQ(Modal->Boxes[0].Icon, QMessageBox::Question);
  EXPECT_EQ(Modal->Boxes[0].DefaultButton, QMessageBox::No);
  const int before = BlocksDone();
  ASSERT_TRUE(WaitFor([&] { return BlocksDone() > before; }, 5000)) << "the run did not go on";
  EXPECT_TRUE(GetJTAGLoader().IsBusy());
  // Below the block and percent lines: the rate and the time left, once a second of the
  // run has been seen.
  EXPECT_EQ(Label("lblInfo"), QString::fromUtf8("Дождитесь окончания загрузки"));
  ASSERT_TRUE(WaitFor([&] { return Label("lblRate").contains(QString::fromUtf8(", осталось ")); }, 5000))
      << Label("lblRate").toStdString();
  EXPECT_TRUE(Label("lblRate").contains(QString::fromUtf8(" Б/с")) || Label("lblRate").contains(QString::fromUtf8(" КБ/с")))
      << Label("lblRate").toStdString();

  Modal->AnswerBox(QMessageBox::Yes);
  TPaintWatch watch(Child<QPlainTextEdit>("memInfo"));
  Click("btnStop");
  // Stop has waited for the run's end, and the page shows it without another tick: painted
  // while the GUI thread still sat in the stop's wait.
  EXPECT_FALSE(GetJTAGLoader().IsBusy());
  EXPECT_TRUE(watch.LastPainted.startsWith(QString::fromUtf8("Операция отменена"))) << watch.LastPainted.toStdString();
  ExpectFinished(QString::fromUtf8("Операция отменена") + kErased, siFailed);
  EXPECT_LT(BlocksDone(), 1311);
}

// Stop in each phase, while a command waits for an answer that does not come: the run ends
// at once, and the boot-loader page says the boot ROM is erased from the first erase on,
// answered or not (it may be erasing already).
struct TPageStopCase {
  const char* Name;
  bool Power;
  int SilentCommand;  // counted from 1: the connection page's check and Next ask first
  const char* Phase;
  int Position;       // steps done when it goes out
  bool Erased;
};

class SerialLoadPageStop : public SerialLoadPageTest, public ::testing::WithParamInterface<TPageStopCase> {};

TEST_P(SerialLoadPageStop, EndsTheRunAtOnceWithItsText) {
  const TPageStopCase& c = GetParam();
  const char* port = c.Power ? "5" : "3";
  StartSim({c.Power ? "--power" : "--jtag", port, "--fault", std::string(port) + "=silence:" + std::to_string(c.SilentCommand)});
  ConfigureTask(c.Power ? tkPower : tkBootLoader, MakeSampleImages());
  GetAppManager().Params.SysParams.JTimeout = 8000;  // the stop comes long before
  OpenConnectionPage();
  GoToLoadPage(c.Power ? "COM5" : "COM3");
  ASSERT_TRUE(WaitFor([&] { return PageText().startsWith(QString::fromUtf8(c.Phase)) && BlocksDone() == c.Position; },
                      10000))
      << PageText().toStdString() << " " << BlocksDone();
  QTest::qWait(300);  // the command out, its answer awaited
  ASSERT_TRUE(Child<QPushButton>("btnStop")->isEnabled());

  Modal->AnswerBox(QMessageBox::Yes);
  QElapsedTimer stop;
  stop.start();
  Click("btnStop");
  EXPECT_LT(stop.elapsed(), 1000);
  ExpectFinished(QString::fromUtf8("Операция отменена") + (c.Erased ? kErased : QString()), siFailed);
  EXPECT_EQ(BlocksDone(), c.Position);
}

// The boot ROM: 1-6 the page's checks, 7 and 8 the identifier and version, 9-19 the erase,
// 20-83 NBoot's blocks, 84- their read-back. The board: 1-5 the checks, 6 the identifier,
// 7-200 the blocks, 201- their read-back.
INSTANTIATE_TEST_SUITE_P(
    Phases, SerialLoadPageStop,
    ::testing::Values(TPageStopCase{"DeviceCheck", false, 8, "Проверка устройства", 0, false},
                      TPageStopCase{"FirstErase", false, 9, "Стирание памяти", 0, true},
                      TPageStopCase{"Write", false, 22, "Запись файла NBoot.bin", 13, true},
                      TPageStopCase{"ReadBack", false, 86, "Проверка файла NBoot.bin", 77, true},
                      TPageStopCase{"PowerDeviceCheck", true, 6, "Проверка устройства", 0, false},
                      TPageStopCase{"PowerWrite", true, 9, "Запись файла QvPwr.bin", 2, false},
                      TPageStopCase{"PowerReadBack", true, 202, "Проверка файла QvPwr.bin", 195, false}),
    [](const ::testing::TestParamInfo<TPageStopCase>& info) { return std::string(info.param.Name); });

TEST_F(SerialLoadPageTest, ClosingDuringARunAsksAndYesStopsTheRun) {
  StartSlowBootLoaderRun();
  Modal->AnswerBox(QMessageBox::No);
  Main->close();
  EXPECT_TRUE(Main->isVisible());
  EXPECT_TRUE(GetJTAGLoader().IsBusy());

  Modal->AnswerBox(QMessageBox::Yes);
  Main->close();
  EXPECT_FALSE(Main->isVisible());
  EXPECT_FALSE(GetJTAGLoader().IsBusy());
  EXPECT_EQ(GetJTAGLoader().TaskState.GetMessage(), "Операция отменена");
  ASSERT_EQ(Modal->Boxes.size(), 2u);
  EXPECT_EQ(Modal->Boxes[0].Caption, QString::fromUtf8("Выход из приложения"));
}

TEST_F(SerialLoadPageTest, MissingImageIsShownOnThePageNotThePreviousRun) {
  StartSim({"--jtag", "3"});
  const QString images = MakeSampleImages();
  ConfigureTask(tkBootLoader, images);
  OpenConnectionPage();
  GoToLoadPage("COM3");
  ASSERT_TRUE(WaitRunEnded());
  ASSERT_EQ(StatusLine(), kSuccess);
  ClickNext();  // the first page
  ClickNext();
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmJTAGConnection");
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmJTAGConfirm");

  const QString eboot = ImagePath(images, "EBoot.nb0");
  ASSERT_TRUE(QFile::remove(eboot));
  Modal->AnswerBox(QMessageBox::Ok);
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmJTAGLoad");
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  const QString error = QString::fromUtf8("Файл не найден, ") + eboot;
  EXPECT_EQ(Modal->Boxes[0].Text, error);
  ExpectFinished(error, siFailed);
  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TfmSelectDevice");
}

}  // namespace
