// The connection page's search over the simulated terminal's ports: what each row ends with,
// the choice of the found device, the page's lock while it runs, stop at the first find, the
// stop button, the close question, and the double click that leaves with the found device.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "support/SerialPagesSupport.h"
#include "support/TestEnv.h"
#include "ui/comm/fmuSerialConnection.h"
#include "manager/AppManager.h"
#include "ui/wizard/fmuMain.h"

namespace {

class SerialSearchTest : public SerialPagesTest {
 protected:
  void OpenPage(TTaskKind task, bool stopOnFirstFound, int searchTimeout = 150) {
    ConfigureTask(task, MakeImages("img", {"NBoot.bin", "EBoot.nb0", "QvPwr.bin"}));
    TAppParamsRec& choice = GetAppManager().Params.AppParams;
    choice.JStopOnFirstFound = choice.PwrStopOnFirstFound = stopOnFirstFound;
    GetAppManager().Params.SysParams.JSearchTimeout = searchTimeout;
    OpenConnectionPage();
  }
  TfmSerialConnection& ConnectionPage() { return *static_cast<TfmSerialConnection*>(CurrentPage()); }
  bool WaitSearchDone(int timeoutMs = 20000) {
    return WaitFor([&] { return !ConnectionPage().IsSearching(); }, timeoutMs);
  }
  void DoubleClick(const QString& port) {
    auto* list = Child<QTreeWidget>("lvDevice");
    QTreeWidgetItem* row = Row(port);
    ASSERT_NE(row, nullptr);
    const QPoint at = list->visualItemRect(row).center() + QPoint(40, 0);  // past the check box
    // QTest's double click is the second click alone: the view wants its press first.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
  }
};

struct TRowEnd {
  const char* Port;
  const char* Rate;
  const char* Description;  // the start of it
  int Picture;              // -1: none
};

TEST_F(SerialSearchTest, EveryCheckedPortEndsWithItsOutcomeAndTheFoundOneIsChosen) {
  StartSim({"--silent", "1", "--held", "2", "--held", "3", "--jtag", "4", "--baud", "4=19200", "--silent", "40"});
  OpenPage(tkBootLoader, false);
  Row("COM2")->setCheckState(colPort, Qt::Unchecked);

  Click("btnFindDevice");
  // Locked while it runs: only the stop button is live.
  EXPECT_TRUE(ConnectionPage().IsSearching());
  EXPECT_TRUE(Child<QPushButton>("btnStopSearch")->isEnabled());
  for (const char* name : {"btnFindDevice", "btnCheckConnection", "btnSetBaudRate", "btnSelectAll", "btnUnSelectAll"})
    EXPECT_FALSE(Child<QPushButton>(name)->isEnabled()) << name;
  EXPECT_FALSE(Child<QComboBox>("cbPortNumber")->isEnabled());
  EXPECT_FALSE(NextEnabled());
  EXPECT_FALSE(PrevEnabled());
  EXPECT_FALSE(Button("btnShowParams")->isEnabled());
  EXPECT_TRUE(SameImage(Row("COM1")->icon(colPort), TfmSerialConnection::RowImage(riSearching)));
  EXPECT_TRUE(Row("COM2")->icon(colPort).isNull());

  ASSERT_TRUE(WaitSearchDone());
  // The simulator holds COM3 with flock, which Windows programs under wine do not see: there
  // it is a silent port, where Windows refuses a port another program holds.
  const TRowEnd held = testenv::UnderWine() ? TRowEnd{"COM3", "115200", "не найдено", riFailure}
                                            : TRowEnd{"COM3", "2400", "порт недоступен", riFailure};
  const TRowEnd ends[] = {
      {"COM1", "115200", "не найдено", riFailure},
      {"COM2", "", "", -1},  // not checked: not searched
      held,
      {"COM4", "19200", "Device ID: 0x", riSuccess},
      {"COM40", "2400", "Неверный номер COM порта", riFailure},
  };
  for (const TRowEnd& end : ends) {
    SCOPED_TRACE(end.Port);
    EXPECT_EQ(RowText(end.Port, colRate), end.Rate);
    const QString description = RowText(end.Port, colDescription);
    EXPECT_TRUE(description.startsWith(QString::fromUtf8(end.Description))) << description.toStdString();
    const QIcon expected = end.Picture < 0 ? QIcon() : TfmSerialConnection::RowImage(end.Picture);
    EXPECT_TRUE(SameImage(Row(end.Port)->icon(colPort), expected));
  }

  // The found device is chosen, in the lists and in the settings; the page is unlocked.
  EXPECT_TRUE(Row("COM4")->isSelected());
  EXPECT_EQ(Child<QComboBox>("cbPortNumber")->currentText(), "COM4");
  EXPECT_EQ(Child<QComboBox>("cbBaudrate")->currentText(), "19200");
  EXPECT_EQ(GetAppManager().Params.AppParams.JPortNumber, 4);
  EXPECT_EQ(GetAppManager().Params.AppParams.JBaudrate, 19200);
  EXPECT_FALSE(Child<QPushButton>("btnStopSearch")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>("btnFindDevice")->isEnabled());
  EXPECT_TRUE(NextEnabled());
  EXPECT_TRUE(Button("btnShowParams")->isEnabled());

  // A row where nothing was found does not lead on; the found one does.
  DoubleClick("COM1");
  ASSERT_EQ(CurrentPageName(), "TfmJTAGConnection");
  DoubleClick("COM4");
  EXPECT_EQ(CurrentPageName(), "TfmJTAGConfirm");
}

TEST_F(SerialSearchTest, StopOnFirstFoundEndsTheOtherPorts) {
  StartSim({"--silent", "1", "--power", "3"});
  OpenPage(tkPower, false, 600);  // a silent port needs 7 x 600 ms to give up
  ASSERT_EQ(CurrentPageName(), "TfmPwrConnection");
  Click("btnUnSelectAll");
  Click("btnSelectAll");
  QTest::mouseClick(Child<QCheckBox>("chkStopOnFirstFound"), Qt::LeftButton);
  EXPECT_TRUE(GetAppManager().Params.AppParams.PwrStopOnFirstFound);

  Click("btnFindDevice");
  ASSERT_TRUE(WaitSearchDone());
  EXPECT_EQ(RowText("COM1", colDescription), QString::fromUtf8("поиск остановлен"));
  EXPECT_EQ(RowText("COM3", colDescription), QString::fromUtf8("связь есть"));
  EXPECT_EQ(RowText("COM3", colRate), "38400");
  EXPECT_EQ(GetAppManager().Params.AppParams.PwrPortNumber, 3);
  EXPECT_EQ(GetAppManager().Params.AppParams.PwrBaudRate, 38400);
}

TEST_F(SerialSearchTest, FoundRowDoesNotLeaveThePageWhileOtherPortsAreStillSearched) {
  StartSim({"--silent", "1", "--jtag", "3"});
  OpenPage(tkBootLoader, false, 600);
  Click("btnFindDevice");
  ASSERT_TRUE(WaitFor([&] { return SameImage(Row("COM3")->icon(colPort), TfmSerialConnection::RowImage(riSuccess)); },
                      5000));
  ASSERT_TRUE(ConnectionPage().IsSearching());
  DoubleClick("COM3");
  ASSERT_EQ(CurrentPageName(), "TfmJTAGConnection");
  EXPECT_EQ(Child<QComboBox>("cbPortNumber")->currentText(), "COM1");  // the page's choice stays
  Click("btnStopSearch");
  ASSERT_TRUE(WaitSearchDone(2000));
  EXPECT_EQ(Child<QComboBox>("cbPortNumber")->currentText(), "COM3");  // now SearchDone chooses it
}

TEST_F(SerialSearchTest, StopButtonAndTheCloseQuestionEndTheSearch) {
  StartSim({"--silent", "1", "--silent", "2"});
  OpenPage(tkBootLoader, false, 1000);  // long enough to be stopped half-way

  Click("btnFindDevice");
  QTest::qWait(300);
  Click("btnStopSearch");
  for (const char* port : {"COM1", "COM2"}) {
    TDeviceSearchTask& task = ConnectionPage().GetSearchManager().Tasks.Items(port[3] - '1');
    EXPECT_FALSE(task.IsRunning()) << port;  // Stop waits for every task
  }
  ASSERT_TRUE(WaitSearchDone(2000));
  for (const char* port : {"COM1", "COM2"}) {
    EXPECT_EQ(RowText(port, colDescription), QString::fromUtf8("поиск остановлен")) << port;
    EXPECT_TRUE(SameImage(Row(port)->icon(colPort), TfmSerialConnection::RowImage(riFailure))) << port;
  }
  EXPECT_TRUE(Child<QPushButton>("btnFindDevice")->isEnabled());
  EXPECT_TRUE(NextEnabled());

  // Closing while it runs: No keeps the search, Yes stops it before the window goes.
  Click("btnFindDevice");
  Modal->AnswerBox(QMessageBox::No);
  Main->close();
  EXPECT_TRUE(Main->isVisible());
  EXPECT_TRUE(ConnectionPage().IsSearching());
  EXPECT_TRUE(ConnectionPage().GetSearchManager().Tasks.Items(0).IsRunning());
  Modal->AnswerBox(QMessageBox::Yes);
  Main->close();
  EXPECT_FALSE(Main->isVisible());
  EXPECT_FALSE(ConnectionPage().GetSearchManager().Tasks.Items(0).IsRunning());
  EXPECT_FALSE(ConnectionPage().GetSearchManager().Tasks.Items(1).IsRunning());
  ASSERT_EQ(Modal->Boxes.size(), 2u);
  EXPECT_EQ(Modal->Boxes[1].Text, QString::fromUtf8("Вы действительно хотите выйти?"));
}

}  // namespace
