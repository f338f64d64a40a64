// The Windows CE pages without a terminal: the serial number field and its check, the
// network page's fields and settings, the connection page's Back link and a PC without
// COM ports, and the two waits that keep the window painting.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "WinceGuiSupport.h"
#include "comm/MainThreadQueue.h"
#include "manager/AppManager.h"
#include "support/TestEnv.h"
#include "ui/wince/WinStatusImages.h"
#include "ui/wince/WinPageWait.h"
#include "wince/untWinLoader.h"
#include "ui/wizard/IPEdit.h"
#include "ui/wizard/PageController.h"
#include "ui/wizard/fmuMain.h"

namespace {

class WinPagesFieldsTest : public WinPagesTest {
 protected:
  // Shows the page as the controller would after a move (no DoNext before it).
  void ShowPage(const char* pageClass) {
    Main->GetController()->CurrentPage = Page(pageClass);
    Main->PageChanged();
    ASSERT_EQ(CurrentPageName(), QLatin1String(pageClass));
  }
  QLineEdit* Serial() const { return Child<QLineEdit>("edtSerial"); }
  void Retype(const QString& keys) {
    Serial()->selectAll();
    QTest::keyClick(Serial(), Qt::Key_Backspace);
    QTest::keyClicks(Serial(), keys);
  }
};

TEST_F(WinPagesFieldsTest, TheSerialFieldTakesDigitsAndTheFullStopOnlyAndAtMostFive) {
  Configure(7, 1);
  GetAppManager().Params.AppParams.Serial = 321;
  StartWizard();
  ShowPage("TfmSetSerial");
  EXPECT_EQ(Serial()->text(), "321");
  EXPECT_EQ(Serial()->selectedText(), "321") << "the stored number is selected, so typing replaces it";
  EXPECT_TRUE(Button("btnNext")->isEnabled());
  EXPECT_TRUE(Button("btnPrev")->isEnabled());

  const struct {
    const char* Keys;
    const char* Shown;
    int Stored;  // the setting follows each valid text and keeps the last one
  } cases[] = {
      {"1a2b3", "123", 123},  {"-7 9,", "79", 79},    {"12.5", "12.5", 12},
      {"123456", "12345", 12345}, {"65535", "65535", 65535}, {"99999", "99999", 9999},
  };
  for (const auto& c : cases) {
    Retype(QString::fromLatin1(c.Keys));
    EXPECT_EQ(Serial()->text(), QLatin1String(c.Shown)) << c.Keys;
    EXPECT_EQ(GetAppManager().Params.AppParams.Serial, c.Stored) << c.Keys;
  }
  // Editing keys that type nothing are not filtered.
  Retype(QStringLiteral("123"));
  QTest::keyClick(Serial(), Qt::Key_Left);
  QTest::keyClick(Serial(), Qt::Key_Delete);
  EXPECT_EQ(Serial()->text(), "12");
  // Ctrl+A selects the whole number, so the next one replaces it.
  QTest::keyClick(Serial(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Serial()->selectedText(), "12");
  QTest::keyClicks(Serial(), QStringLiteral("77"));
  EXPECT_EQ(Serial()->text(), "77");
}

TEST_F(WinPagesFieldsTest, NextRefusesASerialThatIsNoNumberFrom0To65535) {
  Configure(7, 1);
  StartWizard();
  ShowPage("TfmSetSerial");
  const struct {
    const char* Text;
    bool ByEnter;  // Enter in the field runs Next like the button
  } cases[] = {{"12.5", false}, {"65536", false}, {"", true}, {"1.", true}};
  for (const auto& c : cases) {
    Retype(QString::fromLatin1(c.Text));
    Modal->AnswerBox(QMessageBox::Ok);
    if (c.ByEnter)
      QTest::keyClick(Serial(), Qt::Key_Return);
    else
      ClickNext();
    ASSERT_FALSE(Modal->Boxes.empty()) << c.Text;
    EXPECT_EQ(Modal->Boxes.back().Caption, QString::fromUtf8("Произошла ошибка"));
    EXPECT_EQ(Modal->Boxes.back().Text, QString::fromUtf8("Введен некорректный серийный номер")) << c.Text;
    EXPECT_EQ(Modal->Boxes.back().Icon, QMessageBox::Critical);
    EXPECT_EQ(CurrentPageName(), "TfmSetSerial");
    EXPECT_EQ(Serial()->text(), QLatin1String(c.Text)) << "Enter is dropped after it ran Next";
  }
  EXPECT_EQ(Modal->Boxes.size(), std::size(cases));
}

TEST_F(WinPagesFieldsTest, TheNetworkFieldsFollowTheDhcpBoxAndStoreWhatIsTyped) {
  Configure(7, 1);
  TAppParamsRec& app = GetAppManager().Params.AppParams;
  app.DHCPEnabled = true;
  app.IPAddress = "10.1.2.3";
  app.SubnetMask = "255.255.0.0";
  StartWizard();
  ShowPage("TfmIPAddress");
  auto* dhcp = Child<QCheckBox>("chbDHCPEnabled");
  auto* ip = Child<TIPEdit>("edtIPAddress");
  auto* mask = Child<TIPEdit>("edtSubnetMask");
  EXPECT_TRUE(dhcp->isChecked());
  EXPECT_EQ(ip->GetText(), "10.1.2.3");
  EXPECT_EQ(mask->GetText(), "255.255.0.0");
  EXPECT_TRUE(Button("btnNext")->isEnabled());
  EXPECT_TRUE(Button("btnPrev")->isEnabled());

  const char* const fields[] = {"lblIPAddress", "lblSubnetMask", "lblInfo", "edtIPAddress", "edtSubnetMask"};
  for (bool checked : {false, true, false}) {
    QTest::mouseClick(dhcp, Qt::LeftButton, {}, QPoint(8, dhcp->height() / 2));
    ASSERT_EQ(dhcp->isChecked(), checked);
    EXPECT_EQ(app.DHCPEnabled, checked);
    for (const char* name : fields) EXPECT_EQ(Child<QWidget>(name)->isEnabled(), !checked) << name;
  }
  EXPECT_TRUE(ip->Edits[0]->hasFocus()) << "a fixed address is typed next";

  ip->SetText(QStringLiteral("192.168.5.7"));
  mask->SetText(QStringLiteral("255.255.255.128"));
  EXPECT_EQ(app.IPAddress, "192.168.5.7");
  EXPECT_EQ(app.SubnetMask, "255.255.255.128");

  // A number above 255 or an emptied field is not stored: read back at the next start it
  // would be another address (300 shows as 44, an empty field as 0).
  for (const char* typed : {"300", ""}) {
    SCOPED_TRACE(typed);
    ip->Edits[1]->setText(QString::fromLatin1(typed));
    mask->Edits[3]->setText(QString::fromLatin1(typed));
    EXPECT_EQ(app.IPAddress, "192.168.5.7");
    EXPECT_EQ(app.SubnetMask, "255.255.255.128");
  }
  ip->Edits[1]->setText(QStringLiteral("16"));
  EXPECT_EQ(app.IPAddress, "192.16.5.7");
}

// An address with an empty field (or a number above 255) is refused on the page, before
// anything goes to the terminal: no port is open here, so a menu command would end in the
// menu's own time-out text instead.
TEST_F(WinPagesFieldsTest, NextRefusesAnAddressWithAFieldLeftEmpty) {
  Configure(7, 1);
  TAppParamsRec& app = GetAppManager().Params.AppParams;
  app.DHCPEnabled = false;
  app.IPAddress = "192.168.0.1";
  app.SubnetMask = "255.255.255.0";
  StartWizard();
  ShowPage("TfmIPAddress");
  auto* ip = Child<TIPEdit>("edtIPAddress");
  auto* mask = Child<TIPEdit>("edtSubnetMask");
  const struct {
    TIPEdit* Edit;
    int Field;
    const char* Typed;  // over the field's digits, selected by the click
    const char* Message;
  } cases[] = {
      {ip, 2, "", "IP-адрес введен не полностью: заполните все четыре числа"},
      {ip, 0, "300", "IP-адрес введен неверно: числа адреса должны быть от 0 до 255"},
      {mask, 3, "", "Маска подсети введена не полностью: заполните все четыре числа"},
      {mask, 1, "256", "Маска подсети введена неверно: числа маски должны быть от 0 до 255"},
  };
  for (const auto& c : cases) {
    ip->SetText(QStringLiteral("192.168.0.1"));
    mask->SetText(QStringLiteral("255.255.255.0"));
    Main->activateWindow();  // the error box had it
    ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
    Child<QCheckBox>("chbDHCPEnabled")->setFocus();
    TIPByteEdit* field = c.Edit->Edits[c.Field];
    QTest::mouseClick(field, Qt::LeftButton);
    ASSERT_EQ(field->selectedText(), field->text());
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, QString::fromLatin1(c.Typed));
    Modal->AnswerBox(QMessageBox::Ok);
    ClickNext();
    ASSERT_FALSE(Modal->Boxes.empty()) << c.Message;
    EXPECT_EQ(Modal->Boxes.back().Caption, QString::fromUtf8("Произошла ошибка"));
    EXPECT_EQ(Modal->Boxes.back().Text, QString::fromUtf8(c.Message));
    EXPECT_EQ(CurrentPageName(), "TfmIPAddress");
  }
  EXPECT_EQ(Modal->Boxes.size(), std::size(cases));
  EXPECT_EQ(app.IPAddress, "192.168.0.1") << "the setting follows the field as typed";
}

TEST_F(WinPagesFieldsTest, BackFromTheConnectionPageSkipsTheTaskPageForASingleTaskModel) {
  const struct {
    int Model;
    const char* Back;
  } cases[] = {{3, "TfmSelectDevice"}, {7, "TfmSelectTask"}};
  for (const auto& c : cases) {
    Configure(c.Model, 1);
    StartWizard();
    GetAppManager().SelectedDevice = GetAppManager().Devices.FindByID(c.Model);
    ShowPage("TfmWinConnection");
    EXPECT_TRUE(Button("btnPrev")->isEnabled());
    ClickPrev();
    EXPECT_EQ(CurrentPageName(), QLatin1String(c.Back)) << "model " << c.Model;
    Main.reset();
    FreeAppManager();
  }
}

TEST_F(WinPagesFieldsTest, APcWithoutComPortsListsNoneAndCannotOpenOne) {
  Configure(7, 1);
  GetAppManager().Params.AppParams.PortNumber = 4;
  StartWizard();
  ShowPage("TfmWinConnection");
  EXPECT_EQ(Child<QComboBox>("cbPortNumber")->count(), 0);
  // The stored port stays, and is the one that could not be opened.
  EXPECT_EQ(GetAppManager().Params.AppParams.PortNumber, 4);
  EXPECT_FALSE(GetWinLoader().IsPortOpen());
  EXPECT_EQ(Text("edtPortStatus"), QString::fromUtf8("Ошибка при открытии порта COM4"));
  EXPECT_TRUE(Child<QWidget>("edtStatus")->isVisible());
  EXPECT_EQ(Text("edtStatus"), QString::fromStdString(GetWinLoader().PortError));
  EXPECT_FALSE(Text("edtStatus").isEmpty());
  EXPECT_TRUE(Shows(Child<QLabel>("imgComStatus"), ComStatusImage(1)));
  EXPECT_EQ(Text("lblInfo"), "");
  EXPECT_FALSE(Button("btnNext")->isEnabled());
  EXPECT_TRUE(Button("btnPrev")->isEnabled());
}

// Counts its paints; a timer asks for one every 20 ms.
class TPaintCounter : public QWidget {
 public:
  TPaintCounter() {
    resize(40, 40);
    connect(&Ticker, &QTimer::timeout, this, [this] { update(); });
    Ticker.start(20);
  }
  int Paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Qt::white);
    ++Paints;
  }

 private:
  QTimer Ticker;
};

TEST(WinPageWaits, BothWaitsKeepPaintingUntilTheirWorkEnds) {
  TModalAnswerer modal;  // makes sure the application exists
  TPaintCounter widget;
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  using namespace std::chrono;

  const int beforeMenuWait = widget.Paints;
  std::thread::id workThread;
  WaitRepainting([&] {
    workThread = std::this_thread::get_id();
    std::this_thread::sleep_for(milliseconds(400));
  });
  EXPECT_NE(workThread, std::this_thread::get_id());
  EXPECT_GE(widget.Paints - beforeMenuWait, 5) << "painted during the menu wait";

  // A stop waits on the GUI thread, draining the main-thread queue.
  const int beforeStopWait = widget.Paints;
  const auto until = steady_clock::now() + milliseconds(400);
  CallRepainting([&] { GetMainThreadQueue().WaitUntil([&] { return steady_clock::now() >= until; }); });
  // Under wine the 20 ms timer fires only about every 100 ms while the queue is drained
  // every 40 ms: four paints there.
  EXPECT_GE(widget.Paints - beforeStopWait, testenv::UnderWine() ? 3 : 5) << "painted during the stop's wait";
}

TEST(WinPageWaits, AnErrorOfTheWorkComesOutOfTheWait) {
  TModalAnswerer modal;
  try {
    WaitRepainting([] { throw Exception("Нет ответа от устройства по COM-порту"); });
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), "Нет ответа от устройства по COM-порту");
  }
  EXPECT_THROW(CallRepainting([] { throw EAbort(); }), EAbort);
}

}  // namespace
