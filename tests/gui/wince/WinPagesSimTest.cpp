// The Windows CE update driven through the wizard's pages against vorlink-sim: the port
// opened and the menu caught after a power cycle, DHCP off with an address, the serial
// number, the format, the load, and the terminal's own check of the image it received;
// failed runs, Stop answered No and Yes, and closing the window during a job.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>

#include <fstream>

#include "WinceGuiSupport.h"
#include "support/FrameLog.h"
#include "support/ReadAll.h"
#include "comm/ProgressText.h"
#include "manager/AppManager.h"
#include "support/TestEnv.h"
#include "ui/wince/WinStatusImages.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/IPEdit.h"
#include "ui/wizard/Images.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/WizardApp.h"
#include "ui/wizard/fmuMain.h"

namespace {

// The load page ends its result with this line after success, failure, refusal and stop alike. The
// tests compare the whole plain text, so the outcome placed before it has to bring its own line
// break.
const QString kLoadNext = QString::fromUtf8("Нажмите \"Далее\" чтобы перейти к первому шагу.");

// The format page and the load page both have a memResult and an imgStatus, so the same helpers
// serve whichever of the two jobs a test is running.
class WinPagesSimTest : public WinPagesTest {
 protected:
  QPlainTextEdit* Result() const { return Child<QPlainTextEdit>("memResult"); }
  QLabel* Status() const { return Child<QLabel>("imgStatus"); }
  // How far the status picture stands above the result text.
  int StatusRaise() const { return Result()->y() - Status()->y(); }
  // Polls while the event loop runs and returns as soon as Next is enabled, or false after the
  // time-out. An enabled Next does not mean success: a failed load enables it too, while a failed
  // format leaves it disabled. Callers therefore check the result text as well.
  bool WaitForNext(int timeoutMs) {
    return QTest::qWaitFor([this] { return Button("btnNext")->isEnabled(); }, timeoutMs);
  }
};

// One long run in which each block starts on the page the block before it ended on. Page names are
// therefore mostly checked with ASSERT, which ends the test, and the details of a page with
// EXPECT, which lets the run go on.
TEST_F(WinPagesSimTest, TheWholeUpdateRunsThroughThePagesAndTheTerminalAcceptsTheImage) {
  const QString eboot = Home.filePath(QStringLiteral("eboot.state"));
  // An ASSERT that fails inside a helper only returns from that helper. The
  // ASSERT_NO_FATAL_FAILURE wrapper ends the test as well, so the pages are not driven without a
  // running simulator.
  ASSERT_NO_FATAL_FAILURE(StartSim({"--eboot-state", std::to_string(kCom) + "=" + eboot.toStdString()}));
  ConfigureWinCE();
  ASSERT_NO_FATAL_FAILURE(GoToConnectionPage());
  EXPECT_EQ(CaptionText(), QString::fromUtf8("3. Установка связи по COM-порту"));

  // The port is open and the page waits for the power cycle.
  EXPECT_EQ(Text("cbPortNumber"), "COM5");
  EXPECT_EQ(Text("edtPortStatus"), QString::fromUtf8("Порт COM5 открыт"));
  EXPECT_FALSE(Child<QWidget>("edtStatus")->isVisible());
  EXPECT_TRUE(Shows(Child<QLabel>("imgComStatus"), ComStatusImage(0)));
  EXPECT_EQ(Text("lblInfo"), QString::fromUtf8("Ожидание готовности устройства на COM5..."));
  EXPECT_FALSE(Child<QWidget>("imgMenuStatus")->isVisible());
  EXPECT_FALSE(Button("btnNext")->isEnabled());
  EXPECT_TRUE(Button("btnPrev")->isEnabled());
  // The wait runs the event loop, so the page has had time to react before Next is checked again.
  // Without it the second check would only repeat the first.
  QTest::qWait(300);
  EXPECT_FALSE(Button("btnNext")->isEnabled()) << "no menu before the terminal is switched on";

  PowerCycle();
  ASSERT_TRUE(WaitForNext(10000)) << "menu not caught";
  EXPECT_EQ(Text("lblInfo"), QString::fromUtf8("Устройство готово. Нажмите \"Далее\""));
  EXPECT_TRUE(Child<QWidget>("imgMenuStatus")->isVisible());
  EXPECT_TRUE(Shows(Child<QLabel>("imgMenuStatus"), MenuStatusImage(0)));
  EXPECT_EQ(FocusName(), "btnNext");

  // Network: the stored fixed address goes into the menu.
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmIPAddress");
  EXPECT_EQ(FocusName(), "edtIPAddress") << "the address is typed next";
  EXPECT_EQ(CaptionText(), QString::fromUtf8("4. Ввод IP-адреса"));
  EXPECT_FALSE(Child<QCheckBox>("chbDHCPEnabled")->isChecked());
  EXPECT_EQ(Child<TIPEdit>("edtIPAddress")->GetText(), "127.0.0.1");
  EXPECT_EQ(Child<TIPEdit>("edtSubnetMask")->GetText(), "255.0.0.0");
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmSetSerial");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("5. Ввод заводского номера"));
  EXPECT_EQ(FocusName(), "edtSerial");
  // The menu's own copy of the settings is compared, not the page's fields. No wait is needed: the
  // page changes only after the menu has taken the values, so they are in place once the serial
  // page shows.
  TLoaderMenu& menu = GetWinLoader().GetMenu();
  EXPECT_FALSE(menu.Params.DHCPEnabled);
  EXPECT_EQ(menu.Params.IPAddress, "127.0.0.1");
  EXPECT_EQ(menu.Params.SubnetMask, "255.0.0.0");

  // Serial number, typed over the stored one and sent by Enter.
  auto* serial = Child<QLineEdit>("edtSerial");
  EXPECT_EQ(serial->text(), "4660");
  // Nothing is cleared first, because the page opens with the stored number selected and the first
  // digit replaces it. Were the selection lost, the digits would be added to 4660 instead.
  QTest::keyClicks(serial, QStringLiteral("4661"));
  QTest::keyClick(serial, Qt::Key_Return);
  ASSERT_EQ(CurrentPageName(), "TfmFormatConfirm");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("6. Форматирование flash"));
  EXPECT_EQ(FocusName(), "btnNext") << "not the about button (Space would open it)";
  EXPECT_EQ(GetWinLoader().Serial, 4661);
  EXPECT_EQ(GetAppManager().Params.AppParams.Serial, 4661);
  // "W" saved the settings on the terminal's side.
  const QString saved = QString::fromUtf8(ReadWholeFile(eboot));
  EXPECT_TRUE(saved.contains("ip=127.0.0.1\n")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("mask=255.0.0.0\n")) << saved.toStdString();
  EXPECT_TRUE(saved.contains("dhcp=0\n")) << saved.toStdString();
  // The serial number forms the last two bytes of the MAC address in hexadecimal: 4661 = 18 * 256
  // + 53 = 0x1235, hence ":12:35". The stored 4660 would give ":12:34", so this also proves that
  // the typed number was sent.
  EXPECT_TRUE(saved.contains(":12:35\n")) << "serial 4661 in the MAC: " << saved.toStdString();

  // Formatting.
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmFormatFlash");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("6. Форматирование flash"));
  EXPECT_FALSE(Button("btnNext")->isEnabled()) << "no Next while the format runs";
  EXPECT_FALSE(Button("btnPrev")->isEnabled());
  // A format that fails never enables Next, so a failure shows here as a time-out, and the page's
  // text is printed to tell why.
  ASSERT_TRUE(WaitForNext(20000)) << Result()->toPlainText().toStdString();
  EXPECT_EQ(Result()->toPlainText(), QString::fromUtf8("Форматирование завершено\nНажмите \"Далее\""));
  EXPECT_TRUE(Status()->isVisible());
  EXPECT_TRUE(Shows(Status(), StatusImage(3)));
  EXPECT_EQ(Text("lblPercents"), "100%");
  EXPECT_EQ(Child<QProgressBar>("ProgressBar")->value(), 100);
  EXPECT_FALSE(Child<QPushButton>("btnStop")->isEnabled());
  EXPECT_TRUE(Button("btnPrev")->isEnabled());
  EXPECT_TRUE(Button("btnShowParams")->isEnabled());
  EXPECT_EQ(FocusName(), "btnNext");

  // What goes where.
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmWinLoadConfirm");
  EXPECT_EQ(FocusName(), "btnNext");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("7. Загрузка Windows CE"));
  EXPECT_EQ(Text("memInfo"), QString::fromUtf8("В \"Kelvo-C7\" будет загружен образ: ") +
                                 QDir::toNativeSeparators(QString::fromStdString(Images) + QStringLiteral("/NK.bin")));

  // The load.
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmLoadWinCE");
  EXPECT_EQ(CaptionText(), QString::fromUtf8("7. Загрузка Windows CE"));
  EXPECT_FALSE(Button("btnNext")->isEnabled());
  EXPECT_FALSE(Button("btnPrev")->isEnabled());
  EXPECT_FALSE(Button("btnShowParams")->isEnabled()) << "no settings while the load runs";
  ASSERT_TRUE(WaitForNext(30000)) << Result()->toPlainText().toStdString();
  EXPECT_TRUE(Button("btnShowParams")->isEnabled());
  EXPECT_EQ(Result()->toPlainText(), QString::fromUtf8("Операция успешно завершена\n") + kLoadNext);
  EXPECT_TRUE(Shows(Status(), StatusImage(3)));
  // The picture's height above the text depends on the state of the load: 10 while BOOTME is
  // awaited, 7 after success and 0 after a failure, as the tests below check.
  EXPECT_EQ(StatusRaise(), 7);
  const TTaskState& state = GetWinLoader().TaskState;
  // Checked before the block text, since a maximum of 0 would let "0/0" pass as a complete load.
  // In the text below both %1 markers are replaced by the same number, so a maximum of 40 must
  // show as "блок 40/40".
  EXPECT_GT(state.GetMaximum(), 0);
  EXPECT_EQ(Text("lblBlocks"), QString::fromUtf8("блок %1/%1").arg(state.GetMaximum()));
  EXPECT_EQ(Text("lblErrors"), QString::fromUtf8("Ошибок: 0"));
  EXPECT_EQ(Text("lblPercents"), "100%");
  EXPECT_EQ(Text("lblInfo"), QString::fromUtf8("Загрузка завершена"));
  EXPECT_EQ(FocusName(), "btnNext");
  const QString image = QString::fromStdString(Images) + QStringLiteral("/NK.bin");
  // Only the start is compared, because the time and the rate that follow the byte count differ
  // from run to run.
  EXPECT_TRUE(Text("lblRate").startsWith(
      QString::fromStdString(FormatByteCount(QFileInfo(image).size())) + QStringLiteral(", ")))
      << "the image's bytes, the time and the mean rate: " << Text("lblRate").toStdString();
  EXPECT_FALSE(Child<QPushButton>("btnStop")->isEnabled());
  EXPECT_FALSE(Button("btnPrev")->isEnabled());
  EXPECT_FALSE(GetWinLoader().IsPortOpen()) << "the port is closed when the load ends";

  std::string line;
  // Waits for any line with "IMAGE ", not just "IMAGE OK ", so that a rejected image is reported
  // with the simulator's own line instead of a bare time-out. The rfind with position 0 then tests
  // that the line begins with the accepted form.
  ASSERT_TRUE(Sim->WaitForLine("IMAGE ", 5000, &line));
  EXPECT_EQ(line.rfind("IMAGE OK ", 0), 0u) << line;
  EXPECT_NE(line.find("serial=4661 model=7"), std::string::npos) << line;

  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TfmSelectDevice");
}

// The image is checked when Next leaves the connection page and again on the format notice
// (it may have changed in between): a damaged or missing one keeps the page, and the
// terminal's console never receives "F", "9" or "X" (vorlink-sim logs what it takes).
TEST_F(WinPagesSimTest, ADamagedOrMissingImageKeepsThePageAndTheTerminalUntouched) {
  testsupport::TFrameLog log;
  ASSERT_NO_FATAL_FAILURE(StartSim(log.Args({})));
  ConfigureWinCE();
  ASSERT_TRUE(GetAppManager().Params.SysParams.FullFormatFlash);
  const std::string nk = Images + "/NK.bin", good = testfile::ReadAll(nk);
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // shortened file is complete before the wizard reads it. The image has to be longer than 100
  // bytes: with a shorter one the unsigned subtraction wraps round and substr returns the whole,
  // undamaged content.
  std::ofstream(nk, std::ios::binary | std::ios::trunc) << good.substr(0, good.size() - 100);
  ASSERT_NO_FATAL_FAILURE(CatchMenu());

  // The answer has to be prepared before the click: the box is modal, so ClickNext comes back only
  // after it has been closed. The same order is kept wherever a box is expected.
  Modal->AnswerBox(QMessageBox::Ok);
  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TfmWinConnection");
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  EXPECT_EQ(Modal->Boxes.back().Caption, QString::fromUtf8("Произошла ошибка"));
  EXPECT_TRUE(Modal->Boxes.back().Text.startsWith(QString::fromUtf8("Файл поврежден. Запись "))) <<
      Modal->Boxes.back().Text.toStdString();

  // Whole again, the update goes on up to the format notice; there the image is gone.
  std::ofstream(nk, std::ios::binary | std::ios::trunc) << good;
  // Leaving the connection page runs the image check again, which the restored file passes. The
  // file is removed only after that, so the refusal below can come only from the second check, on
  // the format notice.
  ASSERT_NO_FATAL_FAILURE(NextUntil("TfmFormatConfirm"));
  std::remove(nk.c_str());
  Modal->AnswerBox(QMessageBox::Ok);
  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TfmFormatConfirm");
  ASSERT_EQ(Modal->Boxes.size(), 2u);
  EXPECT_EQ(Modal->Boxes.back().Text, QString::fromUtf8("Файл не найден, ") + QDir::toNativeSeparators(QString::fromStdString(nk)));
  EXPECT_FALSE(GetWinLoader().GetRunning());

  const std::string keys = log.MenuKeys(kCom);
  // Shows that the log really records the menu keys. With an empty log the checks for the absence
  // of "F", "9" and "X" would pass without proving anything.
  EXPECT_NE(keys.find('W'), std::string::npos) << "the serial page's keys reached it: " << keys;
  for (char key : {'F', '9', 'X'}) EXPECT_EQ(keys.find(key), std::string::npos) << keys;
}

TEST_F(WinPagesSimTest, AnotherPortIsStoredWhenChosenAndOpenedByTheButton) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--silent", "3"}));
  ConfigureWinCE();
  // Set after ConfigureWinCE and before the page is shown, because the connection page opens the
  // stored port as it appears. The test thus starts on COM3 and has a second port to move to.
  GetAppManager().Params.AppParams.PortNumber = 3;
  ASSERT_NO_FATAL_FAILURE(GoToConnectionPage());
  auto* ports = Child<QComboBox>("cbPortNumber");
  ASSERT_EQ(ports->count(), 2);
  EXPECT_EQ(ports->currentText(), "COM3");
  EXPECT_EQ(Text("edtPortStatus"), QString::fromUtf8("Порт COM3 открыт"));

  // findText returns -1 for a name that is not in the list, which would clear the selection. The
  // check of the stored port number that follows catches that case too.
  ports->setCurrentIndex(ports->findText(QStringLiteral("COM5")));
  EXPECT_EQ(GetAppManager().Params.AppParams.PortNumber, 5);
  EXPECT_EQ(GetWinLoader().PortNumber(), 3) << "a choice alone does not reopen the port";

  QTest::mouseClick(Child<QPushButton>("btnOpenPort"), Qt::LeftButton);
  EXPECT_EQ(GetWinLoader().PortNumber(), 5);
  EXPECT_EQ(Text("edtPortStatus"), QString::fromUtf8("Порт COM5 открыт"));
  EXPECT_EQ(Text("lblInfo"), QString::fromUtf8("Ожидание готовности устройства на COM5..."));
  // The terminal is switched on only after COM5 has been opened, so the menu has to be caught on
  // the reopened port and not on the one the page started with.
  PowerCycle();
  EXPECT_TRUE(WaitForNext(10000)) << "menu not caught on the reopened port";
}

// The ready state belongs to the port that is open: another port chosen in the list shows
// as not open (Next taken back) until it is opened; the open one chosen again is ready.
TEST_F(WinPagesSimTest, ChoosingAnotherPortTakesBackTheReadyStateOfTheOpenOne) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--silent", "3"}));
  ConfigureWinCE();
  ASSERT_NO_FATAL_FAILURE(CatchMenu());
  auto* ports = Child<QComboBox>("cbPortNumber");
  ports->setCurrentIndex(ports->findText(QStringLiteral("COM3")));
  EXPECT_EQ(Text("edtPortStatus"), QString::fromUtf8("Не открыт"));
  EXPECT_EQ(Text("lblInfo"), QString::fromUtf8("Нажмите \"Открыть порт\""));
  EXPECT_FALSE(Child<QWidget>("imgMenuStatus")->isVisible());
  EXPECT_TRUE(Shows(Child<QLabel>("imgComStatus"), ComStatusImage(1)));
  EXPECT_FALSE(Button("btnNext")->isEnabled());
  EXPECT_TRUE(Button("btnPrev")->isEnabled());

  // The ready state returns at once, with no click on the open button, no power cycle and no wait.
  // Choosing COM3 changed only what the page shows; COM5 stayed open with its menu caught.
  ports->setCurrentIndex(ports->findText(QStringLiteral("COM5")));
  EXPECT_EQ(Text("edtPortStatus"), QString::fromUtf8("Порт COM5 открыт"));
  EXPECT_EQ(Text("lblInfo"), QString::fromUtf8("Устройство готово. Нажмите \"Далее\""));
  EXPECT_TRUE(Child<QWidget>("imgMenuStatus")->isVisible());
  EXPECT_TRUE(Button("btnNext")->isEnabled());
}

TEST_F(WinPagesSimTest, ComingBackToTheConnectionPageReopensThePortAndWaitsForTheMenuAgain) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  ConfigureWinCE();
  ASSERT_NO_FATAL_FAILURE(CatchMenu());
  ClickNext();
  ASSERT_EQ(CurrentPageName(), "TfmIPAddress");
  ClickPrev();
  ASSERT_EQ(CurrentPageName(), "TfmWinConnection");
  // The dialogue starts over: the terminal, still at its menu, prints it again when asked.
  EXPECT_EQ(Text("edtPortStatus"), QString::fromUtf8("Порт COM5 открыт"));
  ASSERT_TRUE(WaitForNext(10000));
  EXPECT_TRUE(Child<QWidget>("imgMenuStatus")->isVisible());
  EXPECT_EQ(Text("lblInfo"), QString::fromUtf8("Устройство готово. Нажмите \"Далее\""));
}

TEST_F(WinPagesSimTest, APortThatCannotBeOpenedShowsWhyAndKeepsNextDisabled) {
  // The simulator holds the port with flock, which Windows programs under wine do not see:
  // wine opens it, where Windows refuses a port another program holds.
  if (testenv::UnderWine()) GTEST_SKIP() << "wine opens a port held by another program";
  ASSERT_NO_FATAL_FAILURE(StartSim({"--held", "6"}));
  ConfigureWinCE();
  GetAppManager().Params.AppParams.PortNumber = 6;
  ASSERT_NO_FATAL_FAILURE(GoToConnectionPage());
  EXPECT_FALSE(GetWinLoader().IsPortOpen());
  EXPECT_EQ(Text("edtPortStatus"), QString::fromUtf8("Ошибка при открытии порта COM6"));
  EXPECT_TRUE(Child<QWidget>("edtStatus")->isVisible());
  EXPECT_EQ(Text("edtStatus"), QString::fromStdString(GetWinLoader().PortError));
  // The comparison with PortError above would also hold if the loader had recorded no error and
  // the page showed just that, so the text for "no errors" is ruled out separately.
  EXPECT_NE(GetWinLoader().PortError, "Ошибок нет");
  EXPECT_TRUE(Shows(Child<QLabel>("imgComStatus"), ComStatusImage(1)));
  EXPECT_EQ(Text("lblInfo"), "");
  EXPECT_FALSE(Button("btnNext")->isEnabled());
  EXPECT_TRUE(Button("btnPrev")->isEnabled());
}

TEST_F(WinPagesSimTest, ASettingTheMenuDoesNotTakeIsShownAndKeepsThePage) {
  // Keys names the menu item the simulator refuses. DHCP is on only in the case that expects the
  // DHCP error; the other two have it off, so the fixed address is sent. The case with "7" gets
  // through the network page and fails one page later.
  const struct {
    const char* Keys;
    bool Dhcp;
    const char* Page;
    const char* Message;
  } cases[] = {
      {"3", true, "TfmIPAddress", "Не удалось установить параметр DHCP enabled"},
      {"1", false, "TfmIPAddress", "Не удалось установить параметр IP Address"},
      {"7", false, "TfmSetSerial", "Не удалось установить параметр MAC Address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    ASSERT_NO_FATAL_FAILURE(StartSim({"--fault", std::to_string(kCom) + "=refuse:" + c.Keys}));
    ConfigureWinCE();
    GetAppManager().Params.AppParams.DHCPEnabled = c.Dhcp;
    ASSERT_NO_FATAL_FAILURE(CatchMenu());
    // The serial page lies one step further on. That case presses Next three times in all
    // (connection, network, serial), the others twice, and the last press is the refused one.
    if (std::string(c.Page) == "TfmSetSerial") {
      ClickNext();
      ASSERT_EQ(CurrentPageName(), "TfmIPAddress");
    }
    ClickNext();
    ASSERT_EQ(CurrentPageName(), QLatin1String(c.Page));
    Modal->AnswerBox(QMessageBox::Ok);
    ClickNext();
    EXPECT_EQ(CurrentPageName(), QLatin1String(c.Page));
    ASSERT_EQ(Modal->Boxes.size(), 1u);
    EXPECT_EQ(Modal->Boxes.back().Caption, QString::fromUtf8("Произошла ошибка"));
    EXPECT_EQ(Modal->Boxes.back().Text, QString::fromUtf8(c.Message));
    EXPECT_TRUE(Button("btnNext")->isEnabled()) << "the user may try again";
    // The next case starts its own simulator, window and manager and expects exactly one box, so
    // the list is emptied, the port closed and the window destroyed before the manager is freed.
    Modal->Boxes.clear();
    GetWinLoader().ClosePort();
    Main.reset();
    FreeAppManager();
  }
}

TEST_F(WinPagesSimTest, AFailedRunShowsItsTextAndPictureAndAllowsOneWayOn) {
  const struct {
    const char* Name;
    const char* Fault;
    const char* Page;
    QString Text;
    bool NextOnly;  // the load allows only Next, the format only Back
  } cases[] = {
      // Each with its advice below the text.
      {"load without BOOTME", "nobootme", "TfmLoadWinCE",
       QString::fromUtf8("Ошибка:  Не получено сообщение \"BootMe\"\nПроверьте кабель Ethernet, адрес сетевого "
                         "адаптера компьютера (он должен быть в подсети терминала) и не закрыт ли брандмауэром UDP-порт "
                         "980.\n") +
           kLoadNext,
       true},
      {"format longer than the menu time-out", "slowformat:4000", "TfmFormatFlash",
       QString::fromUtf8("Нет ответа от устройства по COM-порту\nВернитесь на шаг 3, выключите и включите терминал; "
                         "проверьте, что выбран COM-порт, к которому он подключен."),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_NO_FATAL_FAILURE(StartSim({"--fault", std::to_string(kCom) + "=" + c.Fault}));
    ConfigureWinCE();
    TSysParamsRec& sys = GetAppManager().Params.SysParams;
    // One try and short waits, in milliseconds, keep the failures quick. The menu time-out of 1500
    // must stay below the 4000 the slow format takes, or the format would succeed and the expected
    // "no answer" text would not appear.
    sys.MaxRepeatCount = 1;
    sys.WaitBootMeTimeout = 300;
    sys.MenuTimeout = 1500;
    GetAppManager().ApplyParams();
    ASSERT_NO_FATAL_FAILURE(CatchMenu());
    ASSERT_NO_FATAL_FAILURE(NextUntil(c.Page));
    // WaitForNext would not do here: after a failed format Next stays disabled, and only Back is
    // offered.
    ASSERT_TRUE(WaitJobEnd());
    QTest::qWait(50);  // the end's refresh
    EXPECT_EQ(Result()->toPlainText(), c.Text);
    EXPECT_TRUE(Status()->isVisible());
    EXPECT_TRUE(Shows(Status(), StatusImage(1)));
    if (c.NextOnly) {
      EXPECT_EQ(StatusRaise(), 0) << "level with the text";
    }
    EXPECT_FALSE(Child<QPushButton>("btnStop")->isEnabled());
    EXPECT_EQ(Button("btnNext")->isEnabled(), c.NextOnly);
    EXPECT_EQ(Button("btnPrev")->isEnabled(), !c.NextOnly);
    EXPECT_TRUE(Button("btnShowParams")->isEnabled());
    if (c.NextOnly) {
      EXPECT_FALSE(GetWinLoader().IsPortOpen());
      ClickNext();
      EXPECT_EQ(CurrentPageName(), "TfmSelectDevice");
    } else {
      // Back from the format page goes to the serial page and passes over the format notice that
      // came before it on the way forward.
      ClickPrev();
      EXPECT_EQ(CurrentPageName(), "TfmSetSerial");
    }
    Main.reset();
    FreeAppManager();
  }
}

// Next the moment the format's result shows, long before its end is handled (nothing drains
// the main-thread queue meanwhile): the load page's start takes that end and the load runs,
// and the format's late end does not reach the load page's buttons.
TEST_F(WinPagesSimTest, NextTheMomentTheFormatEndsStartsTheLoad) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  ConfigureWinCE();
  ASSERT_NO_FATAL_FAILURE(CatchMenu());
  ASSERT_NO_FATAL_FAILURE(NextUntil("TfmFormatFlash"));
  // With the queue disconnected, the format's end stays unhandled although WaitForNext runs the
  // event loop. The page can then already offer Next while the loader still counts the format as
  // running, which is the state this test needs.
  DisconnectMainThreadQueue();
  // Both results are kept and asserted only after the queue is connected again, since a failing
  // ASSERT here would leave the test with the queue still disconnected. GetRunning is read before
  // the clicks because afterwards it could be true for the load instead.
  const bool formatShown = WaitForNext(20000);
  const bool formatRunning = GetWinLoader().GetRunning();
  if (formatShown) {
    ClickNext();
    ClickNext();
  }
  ConnectMainThreadQueue();
  ASSERT_TRUE(formatShown) << Result()->toPlainText().toStdString();
  ASSERT_TRUE(formatRunning) << "the format's end was handled already";
  ASSERT_EQ(CurrentPageName(), "TfmLoadWinCE");
  EXPECT_FALSE(Button("btnNext")->isEnabled());
  EXPECT_FALSE(Button("btnPrev")->isEnabled());
  // Gives the reconnected queue time to deliver anything left over from the format. If that
  // reached the load page, Next would become enabled while the load is still running.
  QTest::qWait(100);
  EXPECT_FALSE(Button("btnNext")->isEnabled()) << "the format's end enabled Next on the load page";
  ASSERT_TRUE(WaitForNext(30000)) << Result()->toPlainText().toStdString();
  EXPECT_EQ(Result()->toPlainText(), QString::fromUtf8("Операция успешно завершена\n") + kLoadNext);
  std::string line;
  ASSERT_TRUE(Sim->WaitForLine("IMAGE ", 5000, &line));
  EXPECT_EQ(line.rfind("IMAGE OK ", 0), 0u) << line;
}

// A load asked for while the format still runs (a Next that skips the page's disabled
// button) is refused: the box says so, the page shows it and offers Next, the format runs on.
TEST_F(WinPagesSimTest, ALoadAskedForWhileTheFormatRunsIsRefusedAndSaysSo) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--fault", std::to_string(kCom) + "=slowformat:60000"}));
  ConfigureWinCE();
  // The menu time-out is raised to the same 60 s as the slow format, so the format neither ends
  // nor times out while the pages are moved.
  GetAppManager().Params.SysParams.MenuTimeout = 60000;
  GetAppManager().ApplyParams();
  ASSERT_NO_FATAL_FAILURE(CatchMenu());
  ASSERT_NO_FATAL_FAILURE(NextUntil("TfmFormatFlash"));
  Main->GetController()->Next();
  ASSERT_EQ(CurrentPageName(), "TfmWinLoadConfirm");
  // No box is expected for the move to the notice page. The load is asked for only when the load
  // page itself opens, so the answer is prepared just before the second Next.
  Modal->AnswerBox(QMessageBox::Ok);
  Main->GetController()->Next();
  ASSERT_EQ(CurrentPageName(), "TfmLoadWinCE");
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  EXPECT_EQ(Modal->Boxes.back().Caption, QString::fromUtf8("Произошла ошибка"));
  EXPECT_EQ(Modal->Boxes.back().Text, QString::fromUtf8("Операция уже выполняется"));
  EXPECT_EQ(Result()->toPlainText(), QString::fromUtf8("Операция уже выполняется\n") + kLoadNext);
  EXPECT_TRUE(Shows(Status(), StatusImage(1)));
  EXPECT_TRUE(Button("btnNext")->isEnabled());
  EXPECT_FALSE(Button("btnPrev")->isEnabled());
  QTest::qWait(700);  // a refresh would show the format's progress
  EXPECT_EQ(Result()->toPlainText(), QString::fromUtf8("Операция уже выполняется\n") + kLoadNext);
  // The refused load must leave the loader alone: the job still running, and its unfinished task
  // state, are the format's.
  EXPECT_TRUE(GetWinLoader().GetRunning());
  EXPECT_FALSE(GetWinLoader().TaskState.GetFinished());
}

// A job that runs until it is stopped: the format waits 60 s for the menu, the load for a
// BOOTME that never comes.
struct TRunningJob {
  const char* Page;
  const char* Fault;
  QString StoppedText;
  bool NextOnly;
};
// The texts use kLoadNext. Objects at namespace scope are initialised in the order they stand
// within one source file, so kLoadNext has to stay above this table.
const TRunningJob kRunningJobs[] = {
    // Stop ends the wait, not the terminal's format: the page says so.
    {"TfmFormatFlash", "slowformat:60000",
     QString::fromUtf8("Операция отменена\nТерминал может еще некоторое время продолжать форматирование: подождите, "
                       "прежде чем выключать его."),
     false},
    {"TfmLoadWinCE", "nobootme", QString::fromUtf8("Ошибка:  Операция отменена\n") + kLoadNext, true},
};

class WinPagesStopTest : public WinPagesSimTest {
 protected:
  // Brings a job to the point where it waits and Stop is enabled. Both time-outs are set to 60 s
  // whichever job is started, so the job cannot end by itself before the test stops it, and they
  // are applied before the menu is caught.
  void StartJob(const TRunningJob& job) {
    ASSERT_NO_FATAL_FAILURE(StartSim({"--fault", std::to_string(kCom) + "=" + job.Fault}));
    ConfigureWinCE();
    TSysParamsRec& sys = GetAppManager().Params.SysParams;
    sys.MenuTimeout = 60000;
    sys.WaitBootMeTimeout = 60000;
    GetAppManager().ApplyParams();
    ASSERT_NO_FATAL_FAILURE(CatchMenu());
    ASSERT_NO_FATAL_FAILURE(NextUntil(job.Page));
    ASSERT_TRUE(QTest::qWaitFor([this] { return Child<QPushButton>("btnStop")->isEnabled(); }, 5000));
  }
  // Serves both kinds of job, so it stops the load and the format without asking which one ran; by
  // then the test has usually ended the job itself. Emptying the list of boxes lets the next job
  // count from one again.
  void Finish() {
    GetWinLoader().StopLoad();
    GetWinLoader().StopFormat();
    GetWinLoader().ClosePort();
    Main.reset();
    FreeAppManager();
    Modal->Boxes.clear();
  }
};

TEST_F(WinPagesStopTest, StopAnsweredNoChangesNothingAndYesEndsTheWait) {
  for (const TRunningJob& job : kRunningJobs) {
    SCOPED_TRACE(job.Page);
    ASSERT_NO_FATAL_FAILURE(StartJob(job));
    const bool format = std::string(job.Page) == "TfmFormatFlash";
    if (format) {
      EXPECT_TRUE(Result()->toPlainText().endsWith(QString::fromUtf8(
          "\nВнимание! Нажатие на кнопку \"Прервать\" прервет ожидание, но не остановит процесс форматирования")))
          << Result()->toPlainText().toStdString();
      EXPECT_FALSE(Button("btnShowParams")->isEnabled()) << "no settings while formatting";
      // The low-level format knows no end: a busy bar, no percentage.
      EXPECT_EQ(Child<QProgressBar>("ProgressBar")->maximum(), 0);
      EXPECT_EQ(Text("lblPercents"), "");
    } else {
      EXPECT_EQ(Result()->toPlainText(), QString::fromUtf8("Ожидание \"Boot me...\""));
      EXPECT_EQ(StatusRaise(), 10);
    }
    EXPECT_TRUE(Shows(Status(), StatusImage(0)));
    EXPECT_FALSE(Button("btnNext")->isEnabled());
    EXPECT_FALSE(Button("btnPrev")->isEnabled());

    Modal->AnswerBox(QMessageBox::No);
    QTest::mouseClick(Child<QPushButton>("btnStop"), Qt::LeftButton);
    ASSERT_EQ(Modal->Boxes.size(), 1u);
    // A reference into the list of seen boxes, so it is used only until the next box is recorded
    // by the second click on Stop.
    const TSeenBox& question = Modal->Boxes.back();
    EXPECT_EQ(question.Caption, QString::fromUtf8("Подтверждение"));
    EXPECT_EQ(question.Text, QString::fromUtf8("Остановить операцию?"));
    EXPECT_EQ(question.Icon, QMessageBox::Question);
    EXPECT_EQ(question.DefaultButton, QMessageBox::No);
    QTest::qWait(700);  // a refresh or more
    EXPECT_TRUE(GetWinLoader().GetRunning());
    EXPECT_FALSE(GetWinLoader().TaskState.GetFinished());
    EXPECT_TRUE(Child<QPushButton>("btnStop")->isEnabled());
    EXPECT_TRUE(Shows(Status(), StatusImage(0)));

    Modal->AnswerBox(QMessageBox::Yes);
    QTest::mouseClick(Child<QPushButton>("btnStop"), Qt::LeftButton);
    // The stop waits for the job's end: the page shows the outcome when the click returns.
    EXPECT_FALSE(GetWinLoader().GetRunning());
    EXPECT_EQ(Result()->toPlainText(), job.StoppedText);
    EXPECT_TRUE(Shows(Status(), StatusImage(1)));
    if (format) {
      // The busy bar had a maximum of 0; after the stop it must be an ordinary 0 to 100 bar again,
      // standing at 0.
      EXPECT_EQ(Child<QProgressBar>("ProgressBar")->maximum(), 100);
      EXPECT_EQ(Child<QProgressBar>("ProgressBar")->value(), 0) << "no full bar for a format that did not end";
    } else {
      EXPECT_EQ(Text("lblInfo"), QString::fromUtf8("Загрузка не выполнена"));
    }
    EXPECT_FALSE(Child<QPushButton>("btnStop")->isEnabled());
    EXPECT_EQ(Button("btnNext")->isEnabled(), job.NextOnly);
    EXPECT_EQ(Button("btnPrev")->isEnabled(), !job.NextOnly);
    EXPECT_TRUE(Button("btnShowParams")->isEnabled());
    Finish();
  }
}

TEST_F(WinPagesStopTest, ClosingTheWindowDuringAJobAsksAndStopsItOnYes) {
  for (const TRunningJob& job : kRunningJobs) {
    SCOPED_TRACE(job.Page);
    ASSERT_NO_FATAL_FAILURE(StartJob(job));
    Modal->AnswerBox(QMessageBox::No);
    Main->close();
    ASSERT_EQ(Modal->Boxes.size(), 1u);
    EXPECT_EQ(Modal->Boxes.back().Caption, QString::fromUtf8("Выход из приложения"));
    EXPECT_TRUE(Main->isVisible());
    EXPECT_TRUE(GetWinLoader().GetRunning());

    Modal->AnswerBox(QMessageBox::Yes);
    // The loader is checked straight after close() returns, with no wait between: agreeing to
    // close includes waiting for the job to end.
    Main->close();
    EXPECT_FALSE(Main->isVisible());
    EXPECT_FALSE(GetWinLoader().GetRunning());
    // The window is gone, so the outcome is read from the loader. It holds only the outcome
    // itself, while the page adds advice below, so just the first line of the expected text is
    // compared: for the load "Ошибка:  Операция отменена", without kLoadNext.
    EXPECT_EQ(QString::fromStdString(GetWinLoader().TaskState.GetMessage()), job.StoppedText.section('\n', 0, 0));
    Finish();
  }
}

}  // namespace
