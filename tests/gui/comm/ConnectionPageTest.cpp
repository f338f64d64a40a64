// The connection pages' own exchanges against the simulated terminal: the check with what it
// writes into the list, the rate change, Next only on an answering link of the page's own
// device (and its choice in the settings), and a PC without any COM port.

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "support/SerialPagesSupport.h"
#include "support/TestEnv.h"
#include "ui/comm/fmuSerialConnection.h"
#include "manager/AppManager.h"
#include "ui/wizard/fmuMain.h"

namespace {

const QStringList kBootImages = {"NBoot.bin", "EBoot.nb0"};

class SerialConnectionPageTest : public SerialPagesTest {
 protected:
  void OpenBootLoaderPage() {
    ConfigureTask(tkBootLoader, MakeImages("img", kBootImages));
    OpenConnectionPage();
    ASSERT_EQ(CurrentPageName(), "TfmJTAGConnection");
  }
  TAppParamsRec& Choice() { return GetAppManager().Params.AppParams; }
};

TEST_F(SerialConnectionPageTest, CheckDescribesTheAnsweringPortAndClearsTheOthers) {
  StartSim({"--silent", "1", "--jtag", "3", "--held", "4"});
  OpenBootLoaderPage();

  auto* ports = Child<QComboBox>("cbPortNumber");
  auto* rates = Child<QComboBox>("cbBaudrate");
  ASSERT_EQ(ports->count(), 3);
  EXPECT_EQ(ports->itemText(1), "COM3");
  ASSERT_EQ(rates->count(), 7);
  EXPECT_EQ(rates->itemText(0), "2400");
  EXPECT_EQ(rates->itemText(6), "115200");
  EXPECT_EQ(rates->currentText(), "9600");  // the saved rate
  for (const char* port : {"COM1", "COM3", "COM4"}) {
    ASSERT_NE(Row(port), nullptr) << port;
    EXPECT_EQ(Row(port)->checkState(colPort), Qt::Checked) << port;
  }

  Choose("cbPortNumber", "COM3");
  EXPECT_EQ(Choice().JPortNumber, 3);
  // A failed check on another port first: its text must go when the next check runs.
  Choose("cbPortNumber", "COM1");
  Click("btnCheckConnection");
  EXPECT_EQ(RowText("COM1", colDescription), QString::fromUtf8("Нет связи"));
  Choose("cbPortNumber", "COM3");
  Click("btnCheckConnection");

  const QString description = RowText("COM3", colDescription);
  EXPECT_TRUE(description.startsWith("Device ID: 0x")) << description.toStdString();
  EXPECT_TRUE(description.contains(QString::fromUtf8("; Версия: "))) << description.toStdString();
  EXPECT_EQ(RowText("COM3", colRate), "9600");
  EXPECT_TRUE(SameImage(Row("COM3")->icon(colPort), TfmSerialConnection::RowImage(riSuccess)));
  EXPECT_TRUE(Row("COM3")->isSelected());
  for (const char* port : {"COM1", "COM4"}) {
    EXPECT_EQ(RowText(port, colRate), "") << port;
    EXPECT_EQ(RowText(port, colDescription), "") << port;
    EXPECT_TRUE(Row(port)->icon(colPort).isNull()) << port;
  }
  // The page is unlocked again, with the search's stop button off.
  EXPECT_TRUE(Child<QPushButton>("btnCheckConnection")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("btnFindDevice")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>("btnStopSearch")->isEnabled());
  EXPECT_TRUE(ports->isEnabled());
  EXPECT_TRUE(NextEnabled());

  QApplication::clipboard()->clear();
  Child<QAction>("mniCopy")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), description);
}

struct TCheckCase {
  const char* Name;
  std::vector<std::string> SimArgs;
  const char* Description;  // exact, or the start of it when Prefix
  bool Prefix;
  const char* Advice;  // a part of the advice below the list; nullptr: none
};

class SerialCheckFailureTest : public SerialConnectionPageTest, public ::testing::WithParamInterface<TCheckCase> {};

TEST_P(SerialCheckFailureTest, ShowsTheReasonOnTheRowAndNextRefusesToLeave) {
  const TCheckCase& c = GetParam();
  // The simulator holds a port with flock, which Windows programs under wine do not see:
  // there a held port is a silent one, the case above.
  if (testenv::UnderWine() && std::string(c.Name) == "held") GTEST_SKIP() << "wine opens a port held by another program";
  StartSim(c.SimArgs);
  OpenBootLoaderPage();
  Click("btnCheckConnection");

  const QString description = RowText("COM1", colDescription);
  if (c.Prefix) {
    EXPECT_TRUE(description.startsWith(QString::fromUtf8(c.Description)) && description.size() > 20)
        << description.toStdString();
  } else {
    EXPECT_EQ(description, QString::fromUtf8(c.Description));
  }
  EXPECT_EQ(RowText("COM1", colRate), "9600");
  EXPECT_TRUE(SameImage(Row("COM1")->icon(colPort), TfmSerialConnection::RowImage(riFailure)));
  const QString advice = Child<QLabel>("lblAdvice")->text();
  if (c.Advice)
    EXPECT_TRUE(advice.contains(QString::fromUtf8(c.Advice))) << advice.toStdString();
  else
    EXPECT_EQ(advice, "");

  // Next shows the driver's own message, without the row's prefix, with the same advice
  // below it, and stays.
  Modal->AnswerBox(QMessageBox::Ok);
  ClickNext();
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  EXPECT_EQ(Modal->Boxes[0].Caption, QString::fromUtf8("Произошла ошибка"));
  const QStringList lines = Modal->Boxes[0].Text.split(QLatin1Char('\n'));
  EXPECT_TRUE(description.endsWith(lines[0])) << Modal->Boxes[0].Text.toStdString();
  EXPECT_EQ(lines.size() > 1 ? lines[1] : QString(), advice);
  EXPECT_EQ(CurrentPageName(), "TfmJTAGConnection");
  EXPECT_TRUE(NextEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Link, SerialCheckFailureTest,
    ::testing::Values(TCheckCase{"silent", {"--silent", "1"}, "Нет связи", false, "\"JTAG MODE\""},
                      TCheckCase{"held", {"--held", "1"}, "Порт недоступен", false, nullptr},
                      TCheckCase{"device error", {"--jtag", "1", "--fault", "1=result:0x33:2"}, "Связь есть. Ошибка: ", true,
                                 nullptr}),
    [](const ::testing::TestParamInfo<TCheckCase>& info) {
      std::string name = info.param.Name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

// The boot ROM on COM2 and the power board on COM3: each page's check and search say why
// the other device's port is refused, and Next leaves only for the page's own device.
TEST_F(SerialConnectionPageTest, OnABenchWithBothDevicesThePowerPageRefusesTheBootRom) {
  StartSim({"--jtag", "2", "--power", "3"});
  ConfigureTask(tkPower, MakeImages("img", {"QvPwr.bin"}));
  OpenConnectionPage();
  ASSERT_EQ(CurrentPageName(), "TfmPwrConnection");
  Click("btnFindDevice");
  ASSERT_TRUE(WaitFor([&] { return !static_cast<TfmSerialConnection*>(CurrentPage())->IsSearching(); }, 20000));
  EXPECT_EQ(RowText("COM2", colDescription), QString::fromUtf8("загрузчик терминала, не плата питания"));
  EXPECT_TRUE(SameImage(Row("COM2")->icon(colPort), TfmSerialConnection::RowImage(riFailure)));
  EXPECT_EQ(RowText("COM3", colDescription), QString::fromUtf8("связь есть"));
  EXPECT_EQ(Child<QComboBox>("cbPortNumber")->currentText(), "COM3");

  Choose("cbPortNumber", "COM2");
  Choose("cbBaudrate", "9600");
  Click("btnCheckConnection");
  EXPECT_EQ(RowText("COM2", colDescription), QString::fromUtf8("загрузчик терминала, не плата питания"));
  EXPECT_TRUE(SameImage(Row("COM2")->icon(colPort), TfmSerialConnection::RowImage(riFailure)));
  Modal->AnswerBox(QMessageBox::Ok);
  ClickNext();
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  EXPECT_EQ(Modal->Boxes[0].Text, QString::fromUtf8("На COM2 загрузчик терминала, не плата питания (Device ID: 0x4B560007h)"));
  EXPECT_EQ(CurrentPageName(), "TfmPwrConnection");
  Choose("cbPortNumber", "COM3");
  Choose("cbBaudrate", "38400");
  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TfmPwrConfirm");
}

TEST_F(SerialConnectionPageTest, OnABenchWithBothDevicesTheBootLoaderPageRefusesThePowerBoard) {
  StartSim({"--jtag", "2", "--power", "3"});
  const std::string notSupported = std::string("3, ") + "Команда не поддерживается в данной реализации КУ ТРК";
  OpenBootLoaderPage();
  Click("btnFindDevice");
  ASSERT_TRUE(WaitFor([&] { return !static_cast<TfmSerialConnection*>(CurrentPage())->IsSearching(); }, 20000));
  EXPECT_TRUE(RowText("COM2", colDescription).startsWith("Device ID: 0x4B560007h"));
  EXPECT_EQ(Child<QComboBox>("cbPortNumber")->currentText(), "COM2");

  Choose("cbPortNumber", "COM3");
  Choose("cbBaudrate", "38400");
  Click("btnCheckConnection");
  EXPECT_EQ(RowText("COM3", colDescription), QString::fromUtf8(("Связь есть. Ошибка: " + notSupported).c_str()));
  Modal->AnswerBox(QMessageBox::Ok);
  ClickNext();
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  EXPECT_EQ(Modal->Boxes[0].Text,
            QString::fromUtf8(("Устройство на COM3 не отвечает как загрузчик терминала (" + notSupported + ")").c_str()));
  EXPECT_EQ(CurrentPageName(), "TfmJTAGConnection");
}

TEST_F(SerialConnectionPageTest, RateChangeMovesTheTerminalThenTheDeviceFollows) {
  StartSim({"--jtag", "2"});
  OpenBootLoaderPage();
  Choose("cbPortNumber", "COM2");
  Click("btnCheckConnection");
  ASSERT_TRUE(RowText("COM2", colDescription).startsWith("Device ID:"));

  Choose("cbBaudrate", "57600");
  EXPECT_EQ(Choice().JBaudrate, 57600);
  Click("btnSetBaudRate");  // goes out at 9600, where the terminal still is
  EXPECT_EQ(RowText("COM2", colDescription), QString::fromUtf8("Скорость установлена"));
  EXPECT_EQ(RowText("COM2", colRate), "57600");
  EXPECT_TRUE(SameImage(Row("COM2")->icon(colPort), TfmSerialConnection::RowImage(riSuccess)));

  Click("btnCheckConnection");
  EXPECT_TRUE(RowText("COM2", colDescription).startsWith("Device ID:")) << RowText("COM2", colDescription).toStdString();
  EXPECT_EQ(RowText("COM2", colRate), "57600");

  // At the old rate nothing answers any more.
  Choose("cbBaudrate", "9600");
  Click("btnCheckConnection");
  EXPECT_EQ(RowText("COM2", colDescription), QString::fromUtf8("Нет связи"));
}

TEST_F(SerialConnectionPageTest, WithoutComPortsThePageStaysUsableAndRefusesNext) {
  OpenBootLoaderPage();  // no simulator: the COM folder is empty
  EXPECT_EQ(Child<QComboBox>("cbPortNumber")->count(), 0);
  EXPECT_EQ(Child<QTreeWidget>("lvDevice")->topLevelItemCount(), 0);

  Click("btnCheckConnection");
  Click("btnSetBaudRate");
  EXPECT_TRUE(Child<QPushButton>("btnCheckConnection")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("btnFindDevice")->isEnabled());
  EXPECT_TRUE(Child<QComboBox>("cbBaudrate")->isEnabled());

  Modal->AnswerBox(QMessageBox::Ok);
  ClickNext();
  ASSERT_EQ(Modal->Boxes.size(), 1u);
  EXPECT_EQ(Modal->Boxes[0].Text, QString::fromUtf8("Не выбран COM порт"));
  EXPECT_EQ(CurrentPageName(), "TfmJTAGConnection");
  ClickPrev();
  EXPECT_EQ(CurrentPageName(), "TfmSelectTask");
}

TEST_F(SerialConnectionPageTest, SavedPortThatIsGoneFallsBackToTheFirstAndNextStoresWhatAnswered) {
  StartSim({"--jtag", "3", "--silent", "5"});
  ConfigureTask(tkBootLoader, MakeImages("img", kBootImages));
  Choice().JPortNumber = 9;
  Choice().JBaudrate = 4800;  // not the terminal's rate: Next must check the chosen one
  OpenConnectionPage();
  EXPECT_EQ(Child<QComboBox>("cbPortNumber")->currentText(), "COM3");
  EXPECT_EQ(Choice().JPortNumber, 9);  // until the user chooses or Next passes

  Modal->AnswerBox(QMessageBox::Ok);
  ClickNext();  // COM3 at 4800: nothing answers
  EXPECT_EQ(CurrentPageName(), "TfmJTAGConnection");
  EXPECT_EQ(Choice().JPortNumber, 9);

  Child<QComboBox>("cbBaudrate")->setCurrentIndex(Child<QComboBox>("cbBaudrate")->findText("9600"));  // not a user's choice
  ClickNext();
  EXPECT_EQ(CurrentPageName(), "TfmJTAGConfirm");
  EXPECT_EQ(Choice().JPortNumber, 3);
  EXPECT_EQ(Choice().JBaudrate, 9600);
}

}  // namespace
