/*
 * Tests the loader menu in two ways. The parser tests use a port that hands pushed text to the
 * menu on the test's own thread, so results can be checked right after the push. The dialogue
 * tests use the threaded console, where a setter sends keys, waits for the reprinted menu and
 * compares what it shows. Both move the menu from msNone to msMenuPrint at its heading and to
 * msMenuActive at the selection prompt. The last tests stop the dialogue from outside and check
 * that it stays stopped.
 */
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "FakeEbootPort.h"
#include "comm/TaskState.h"
#include "support/ThrownMessage.h"
#include "wince/LoaderMenu.h"

namespace {

using Bytes = TSixBytes;

// The menu against the fake console. Port and State are declared before Menu because its
// constructor takes both. Time-outs of one second keep a failing test short, and tests that expect
// a time-out lower them further.
struct TMenuFixture {
  explicit TMenuFixture(TFakeEbootPort::TOptions options = {})
      : Port(std::make_shared<TFakeEbootPort>(std::move(options))), Menu(Port, State) {
    Menu.MenuTimeout = 1000;
    Menu.MenuLineTimeout = 1000;
  }
  std::shared_ptr<TFakeEbootPort> Port;
  TTaskState State;
  TLoaderMenu Menu;
};

using testexc::Message;

// A port that only carries what the test pushes, for the parser.
class TPushPort : public ISerialPort {
 public:
  void Write(const std::string& data) override { Written += data; }
  void Read(std::string& data, int32_t count) override {
    // Gives at most what is pending and does not raise on a short buffer, since Push announces
    // exactly the size it has added.
    data = Pending.substr(0, static_cast<size_t>(count));
    Pending.erase(0, static_cast<size_t>(count));
  }
  TRxCharEvent GetOnRxChar() const override { return OnRx; }
  void SetOnRxChar(TRxCharEvent c) override { OnRx = std::move(c); }
  void Cancel() override {}
  void Push(const std::string& text) {
    // The text must be in Pending before the handler runs, because the handler reads it from
    // there. The menu has to exist by then: calling an empty OnRx would throw
    // std::bad_function_call.
    Pending += text;
    OnRx(this, static_cast<int32_t>(text.size()));
  }
  std::string Pending, Written;
  TRxCharEvent OnRx;
};

struct TPushFixture {
  TPushFixture() : Port(std::make_shared<TPushPort>()), Menu(Port, State) {}
  // The heading puts the menu into the printing state, in which the item lines that follow are
  // read.
  void EnterMenu() { Port->Push("Ethernet Boot Loader Configuration:\r\n"); }
  std::shared_ptr<TPushPort> Port;
  TTaskState State;
  TLoaderMenu Menu;
};

}  // namespace

TEST(WinceMenuParse, ItemLinesSetTheirFields) {
  struct Case {
    std::string Line;
    std::function<bool(const TLoaderParams&)> Check;
  };
  // Some lines end in "\r" and some do not, and the value must come out the same. The cases that
  // expect an empty, false or zero field show that a line or value not understood leaves the
  // default.
  const Case cases[] = {
      {"0) IP address: 10.0.0.7\r", [](auto& p) { return p.IPAddress == "10.0.0.7"; }},
      {"1) Subnet mask:255.255.0.0", [](auto& p) { return p.SubnetMask == "255.255.0.0"; }},
      {"2) Boot delay: 5 seconds\r", [](auto& p) { return p.BootDelay == 5; }},
      {"3) DHCP: ENABLED\r", [](auto& p) { return p.DHCPEnabled; }},
      {"3) DHCP: enabled", [](auto& p) { return !p.DHCPEnabled; }},  // exact words only
      {"5) Startup image: LAUNCH EXISTING", [](auto& p) { return p.LaunchExisting; }},
      {"6) Program RAM image into Boot Media: ENABLED", [](auto& p) { return p.ProgramRAMImage; }},
      {"7) MAC address: 00:1A:2B:3C:4D:5E\r", [](auto& p) { return p.MAC == Bytes{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}; }},
      {"7) MAC address: 00.1f.02.03.04.05", [](auto& p) { return p.MAC == Bytes{0x00, 0x1F, 0x02, 0x03, 0x04, 0x05}; }},
      {"8) Kernel Debugger: ENABLED", [](auto& p) { return p.KernelDebugger; }},
      {"B) Support BinFS: ENABLED", [](auto& p) { return p.SupportBinFS; }},
      {"U) Set UDID: 01.02.03.04.05.06", [](auto& p) { return p.UDID == Bytes{1, 2, 3, 4, 5, 6}; }},
      {"Z) USB: ON", [](auto& p) { return p.USB; }},
      // The tag is dropped up to the first blank: a line without tag loses its first word.
      {"IP address: 1.2.3.4", [](auto& p) { return p.IPAddress.empty(); }},
      {"0) ip address: 1.2.3.4", [](auto& p) { return p.IPAddress.empty(); }},
      {"2) Boot delay: soon", [](auto& p) { return p.BootDelay == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Line);
    // A new menu for each line, so a field set by an earlier case cannot make a later one pass.
    TPushFixture f;
    f.EnterMenu();
    // The "\n" closes the line. Without it the text would wait in the buffer and no field would be
    // set.
    f.Port->Push(c.Line + "\n");
    EXPECT_TRUE(c.Check(f.Menu.Params));
  }
}

TEST(WinceMenuParse, SixByteFormats) {
  struct Case {
    const char* Text;
    Bytes Expected;
  };
  for (const Case& c : {Case{"00.1f.02.03.04.05", {0x00, 0x1F, 0x02, 0x03, 0x04, 0x05}},
                        Case{"00:1F:02:03:04:05", {0x00, 0x1F, 0x02, 0x03, 0x04, 0x05}},
                        Case{"ab:cd", {0xAB, 0xCD, 0, 0, 0, 0}},  // what the colon reading reached
                        Case{"", {0, 0, 0, 0, 0, 0}}}) {
    // Starting from 9s shows that bytes the text does not reach are set to zero and not just left
    // alone: "ab:cd" gives AB CD 00 00 00 00.
    Bytes b{9, 9, 9, 9, 9, 9};
    TMACHelper::FromString(c.Text, b);
    EXPECT_EQ(b, c.Expected) << c.Text;
  }
}

TEST(WinceMenuParse, ChunksSplitIntoLinesAndOnlyTheLastIsLogged) {
  TLogCapture log;
  TPushFixture f;
  f.EnterMenu();
  // One push with two whole lines and the start of a third.
  f.Port->Push("0) IP address: 10.1.1.1\r\n1) Subnet mask: 255.0.0.0\r\n3) DH");
  EXPECT_EQ(f.Menu.Params.IPAddress, "10.1.1.1");
  EXPECT_EQ(f.Menu.Params.SubnetMask, "255.0.0.0");
  EXPECT_EQ(f.Menu.BufferSize(), 5u);  // "3) DH" waits for its line end
  // Completes the held piece to "3) DHCP: ENABLED", which is then read, and logged below, as one
  // line.
  f.Port->Push("CP: ENABLED\r\n");
  EXPECT_TRUE(f.Menu.Params.DHCPEnabled);
  // Both lines were closed by the same push, and only the later one goes to the log.
  EXPECT_EQ(log.Count("TLoaderMenu <- 0) IP address"), 0);
  EXPECT_EQ(log.Count("TLoaderMenu <- 1) Subnet mask: 255.0.0.0\r\n"), 1);
  EXPECT_EQ(log.Count("TLoaderMenu <- 3) DHCP: ENABLED\r\n"), 1);
}

TEST(WinceMenuParse, BootPromptIsAnsweredWithABlankOnlyBeforeTheMenu) {
  TPushFixture f;
  // The boot prompt and the heading come in one piece with no line end between them, and both must
  // be noticed: one blank goes out and the state moves on.
  f.Port->Push("Hit [SPACE] to enter boot monitor ... Ethernet Boot Loader Configuration\r\n");
  EXPECT_EQ(f.Port->Written, " ");
  EXPECT_EQ(f.Menu.GetState(), msMenuPrint);
  f.Port->Push("Press [SPACE] to enter boot monitor\r\n");  // in the menu now: no answer
  EXPECT_EQ(f.Port->Written, " ");
  // The selection prompt has no line end, so it has to be recognised in the unfinished line.
  f.Port->Push("Enter your selection: ");
  EXPECT_EQ(f.Menu.GetState(), msMenuActive);
}

TEST(WinceMenuParse, BufferOfAConsoleWithoutLineEndsStaysBounded) {
  TPushFixture f;
  const std::string noise(10000, '#');
  for (int i = 0; i < 100; ++i) f.Port->Push(noise);  // 1 MB, no line end
  EXPECT_LE(f.Menu.BufferSize(), TLoaderMenu::kMaxBuffer);
  // The tail is kept: a line end still closes the line, and the menu is still caught.
  f.Port->Push("Ethernet Boot Loader Configuration\r\n");
  EXPECT_EQ(f.Menu.GetState(), msMenuPrint);
  // The same flood inside the menu: the prompt must be found although it follows noise on the same
  // line.
  for (int i = 0; i < 100; ++i) f.Port->Push(noise);
  f.Port->Push("Enter your selection: ");
  EXPECT_EQ(f.Menu.GetState(), msMenuActive);
}

TEST(WinceMenu, SettersSendTheirKeysAndReadTheReprintedMenu) {
  TMenuFixture f;
  f.Menu.SetDHCP(false);
  // The menu is not up yet, so "\r0" first makes the console print it, and "3" then toggles DHCP,
  // which starts as enabled. Later steps find the menu active and send their own keys only.
  EXPECT_EQ(f.Port->TakeWritten(), "\r03");
  // Params come from the menu printed after the key, so this and the console's own value agree
  // only if the change took effect.
  EXPECT_FALSE(f.Menu.Params.DHCPEnabled);
  EXPECT_FALSE(f.Port->Dhcp);

  f.Menu.SetIPAddress("192.168.0.50", "255.255.255.0");  // as shown: nothing sent
  EXPECT_EQ(f.Port->TakeWritten(), "");
  f.Menu.SetIPAddress("192.168.0.50", "255.255.0.0");  // only the mask differs: both prompts answered
  // "1" opens the address item, then the address and the mask follow, each closed by "\r". The
  // console asks for both, so the unchanged address is sent as well.
  EXPECT_EQ(f.Port->TakeWritten(), "1192.168.0.50\r255.255.0.0\r");
  EXPECT_EQ(f.Menu.Params.SubnetMask, "255.255.0.0");
  f.Menu.SetIPAddress("10.0.0.2", "255.0.0.0");
  EXPECT_EQ(f.Port->Ip, "10.0.0.2");
  EXPECT_EQ(f.Port->TakeWritten(), "110.0.0.2\r255.0.0.0\r");

  struct Serial {
    uint32_t Value;
    const char* Sent;
  };
  // The serial fills the last two bytes of the address, and the leading 7 is the menu key: 4660 is
  // 0x1234 and goes out as "12.34", 10 as "00.0a". Each value differs from the one before, since
  // an equal one would send nothing.
  for (Serial s : {Serial{4660, "712.34\r"}, Serial{10, "700.0a\r"}, Serial{0, "700.00\r"}, Serial{65535, "7ff.ff\r"}}) {
    f.Menu.SetMACSerial(s.Value);
    EXPECT_EQ(f.Port->TakeWritten(), s.Sent);
    // Read back from the reprinted menu, which shows the bytes in capitals although they were sent
    // in small letters.
    EXPECT_EQ(f.Menu.MACSerial(), s.Value);
    EXPECT_EQ(f.Port->Mac[0], 0x00);  // the first four bytes stay the terminal's
    EXPECT_EQ(f.Port->Mac[3], 0x3C);
  }
  f.Menu.SetMACSerial(65535);  // already so: nothing sent
  EXPECT_EQ(f.Port->TakeWritten(), "");

  // USB starts on and BinFS off, so both calls ask for a change and send their key. SelectW has no
  // value to compare and sends its key in any case.
  f.Menu.SetUSB(false);
  f.Menu.SetSupportBinFS(true);
  f.Menu.SelectW();
  EXPECT_EQ(f.Port->TakeWritten(), "ZBW");
  EXPECT_FALSE(f.Port->Usb);
  EXPECT_TRUE(f.Port->BinFS);
  f.Menu.StartDownload();
  EXPECT_EQ(f.Port->TakeWritten(), "X");
  // No menu follows a download, so the state does not return to active.
  EXPECT_EQ(f.Menu.GetState(), msMenuPrint);
}

TEST(WinceMenu, SettingTheMenuRefusesRaisesItsName) {
  struct Case {
    char Key;
    std::function<void(TLoaderMenu&)> Set;
    const char* Message;
  };
  // Each value differs from what the console starts with. With an equal one the setter would send
  // no key and no error could come.
  const Case cases[] = {
      {'3', [](TLoaderMenu& m) { m.SetDHCP(false); }, "Не удалось установить параметр DHCP enabled"},
      {'1', [](TLoaderMenu& m) { m.SetIPAddress("10.9.9.9", "255.0.0.0"); }, "Не удалось установить параметр IP Address"},
      {'7', [](TLoaderMenu& m) { m.SetMACSerial(4660); }, "Не удалось установить параметр MAC Address"},
      {'B', [](TLoaderMenu& m) { m.SetSupportBinFS(true); }, "Не удалось установить параметр Support BinFS"},
      {'Z', [](TLoaderMenu& m) { m.SetUSB(false); }, "Не удалось установить параметр USB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    // The console reprints the menu with the old value after this key, and the setter finds out by
    // comparing.
    TMenuFixture f({.IgnoredKeys = {c.Key}});
    EXPECT_EQ(Message([&] { c.Set(f.Menu); }), c.Message);
    EXPECT_EQ(f.Menu.GetState(), msMenuActive);  // the dialogue goes on
  }
}

TEST(WinceMenu, WrongOrMissingValuePromptIsOnlyLogged) {
  {
    TLogCapture log;
    TMenuFixture f({.WrongIpPrompt = true});
    f.Menu.SetIPAddress("10.0.0.3", "255.255.255.0");
    EXPECT_EQ(f.Port->Ip, "10.0.0.3");
    // The unexpected text and the expected prompt are both logged, and the address has been sent
    // all the same.
    EXPECT_EQ(log.Count("Принято: Type the address:; Ожидалось: Enter IP address, or CR for default"), 1);
  }
  {
    // Without prompts the values still go out after each prompt time-out; the selection
    // prompt of the reprinted menu is then taken for the mask prompt, so the menu wait
    // ends with the time-out.
    TMenuFixture f({.NoValuePrompt = true, .Chunk = 100000});
    // These waits run out in this case, so they are kept short.
    f.Menu.MenuLineTimeout = 200;
    f.Menu.MenuTimeout = 300;
    EXPECT_EQ(Message([&] { f.Menu.SetIPAddress("10.0.0.4", "255.255.255.0"); }), "Нет ответа от устройства по COM-порту");
    // The step has raised, yet the console has taken the address: a time-out does not mean that
    // nothing was changed.
    EXPECT_EQ(f.Port->Ip, "10.0.0.4");
    EXPECT_EQ(f.Port->TakeWritten(), "\r0110.0.0.4\r255.255.255.0\r");
  }
}

TEST(WinceMenu, NoActiveMenuEndsWithTheTimeout) {
  struct Case {
    const char* Name;
    TFakeEbootPort::TOptions Options;
  };
  // In the first case no boot prompt is printed, so the menu has nothing to answer with a blank,
  // and the console swallows the keys it gets.
  for (const Case& c : {Case{"console still booting", {.Booting = true}},
                        Case{"selection prompt with a line end", {.PromptWithLineEnd = true}}}) {
    SCOPED_TRACE(c.Name);
    TMenuFixture f(c.Options);
    f.Menu.MenuTimeout = 300;
    EXPECT_EQ(Message([&] { f.Menu.SetDHCP(false); }), "Нет ответа от устройства по COM-порту");
  }
}

TEST(WinceMenu, BootIsCaughtAndTheMenuBecomesActive) {
  TMenuFixture f({.Booting = true});
  // Atomic because the state changes while the port's delivery thread hands over text, not on the
  // test's thread.
  std::atomic<int> active{0};
  // Set before Boot, so the callback is in place when the first text arrives.
  f.Menu.OnStateChange = [&](TLoaderMenu* m) {
    if (m->GetState() == msMenuActive) ++active;
  };
  f.Port->Boot();
  // The blank is sent from inside the handler, and the menu it brings is queued before that
  // delivery ends. The wait therefore covers the whole exchange.
  f.Port->WaitQuiet();
  EXPECT_EQ(f.Port->TakeWritten(), " ");
  EXPECT_EQ(f.Menu.GetState(), msMenuActive);
  // One printed menu gives one change to active, although it arrives in many small chunks.
  EXPECT_EQ(active.load(), 1);
  EXPECT_EQ(f.Menu.Params.IPAddress, "192.168.0.50");
  f.Menu.Reset();
  EXPECT_EQ(f.Menu.GetState(), msNone);
  EXPECT_EQ(f.Menu.Params.IPAddress, "192.168.0.50");  // Reset keeps Params
}

TEST(WinceMenu, FormattingReportsProgressAndStops) {
  TMenuFixture f;
  f.Menu.FormatFlash(5000);
  EXPECT_EQ(f.Port->TakeWritten(), "\r09");
  // The time given to FormatFlash becomes the maximum of the progress.
  EXPECT_EQ(f.State.GetMaximum(), 5000);
  EXPECT_EQ(f.State.GetMessage(), "Идет процесс форматирования...");

  // A format that never ends: the stop ends the wait at the next poll.
  TMenuFixture g({.FormatHangs = true});
  // Far beyond the 350 ms of the stopper, so the menu's own wait cannot run out first.
  g.Menu.MenuTimeout = 100000;
  g.State.Start(1);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    // Finishing the task state from another thread is what the waiting format notices, with no
    // call to the menu itself.
    g.State.Finish("Операция прервана пользователем", false);
  });
  EXPECT_EQ(Message([&] { g.Menu.LowLevelFormat(); }), "Операция отменена");
  // The thread uses g by reference, so it has to end before g does.
  stopper.join();
  EXPECT_EQ(g.Port->TakeWritten(), "\r0F");
  // The stop comes after 350 ms, and the lower limit of 200 leaves room for the time before the
  // wait began and for the polling step.
  EXPECT_GE(g.State.GetPosition(), 200);  // the elapsed milliseconds

  // A stop that came as the low-level format ended holds for the full one: no "9", no wait.
  TMenuFixture h;
  h.State.Start(1);
  ASSERT_TRUE(h.State.RequestStop("Операция прервана пользователем"));
  EXPECT_EQ(Message([&] { h.Menu.FormatFlash(100000); }), "Операция отменена");
  // The exact keys are not compared, only that the one for the full format is missing.
  EXPECT_EQ(h.Port->TakeWritten().find('9'), std::string::npos);
  EXPECT_TRUE(h.State.GetFinished());
  // The text given with the stop request stays. The "Операция отменена" raised by the step does
  // not replace it.
  EXPECT_EQ(h.State.GetMessage(), "Операция прервана пользователем");
}

// Stop breaks off every kind of wait of the dialogue, those of the settings steps too
// (which have no task state of their own), and each later one until Reset.
TEST(WinceMenu, StopEndsEveryWaitAtTheNextPoll) {
  struct Case {
    const char* Name;
    TFakeEbootPort::TOptions Options;
    std::function<void(TLoaderMenu&)> Step;
  };
  const Case cases[] = {
      {"the menu never comes", {.Booting = true}, [](TLoaderMenu& m) { m.SetDHCP(false); }},
      {"no value prompt", {.NoValuePrompt = true}, [](TLoaderMenu& m) { m.SetIPAddress("10.0.0.9", "255.0.0.0"); }},
      {"a format that hangs", {.FormatHangs = true}, [](TLoaderMenu& m) { m.LowLevelFormat(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TMenuFixture f(c.Options);
    // Waits of 100 seconds against a stop after 300 ms: a step that ends within the second allowed
    // below was ended by the stop.
    f.Menu.MenuTimeout = 100000;
    f.Menu.MenuLineTimeout = 100000;
    f.State.Start(1);
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      f.Menu.Stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Message([&] { c.Step(f.Menu); }), "Операция отменена");
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    // The stop stays in force, so a step begun afterwards is refused too.
    EXPECT_EQ(Message([&] { f.Menu.SelectW(); }), "Операция отменена");
    f.Menu.Reset();
    f.Menu.MenuTimeout = 200;
    // After Reset the step really runs again. It may still time out, as on the console that never
    // leaves its boot wait, so the test asks only that the failure is not the cancellation.
    EXPECT_NE(Message([&] { f.Menu.SelectW(); }), "Операция отменена");
  }
}

// After a stop no step reaches the console, not even on a menu that is up already (whose
// answer could come before the wait first looks at the stop), nor one with nothing to change.
TEST(WinceMenu, AfterAStopNoStepSendsAKey) {
  // The list includes a setter asked for the value already shown. It would send nothing anyway,
  // but it must still raise after a stop.
  const std::pair<const char*, std::function<void(TLoaderMenu&)>> steps[] = {
      {"W", [](TLoaderMenu& m) { m.SelectW(); }},
      {"DHCP unchanged", [](TLoaderMenu& m) { m.SetDHCP(m.Params.DHCPEnabled); }},
      {"DHCP toggled", [](TLoaderMenu& m) { m.SetDHCP(!m.Params.DHCPEnabled); }},
      {"address", [](TLoaderMenu& m) { m.SetIPAddress("10.0.0.9", "255.0.0.0"); }},
      {"serial", [](TLoaderMenu& m) { m.SetMACSerial(77); }},
      {"low-level format", [](TLoaderMenu& m) { m.LowLevelFormat(); }},
      {"format", [](TLoaderMenu& m) { m.FormatFlash(1000); }},
      {"download", [](TLoaderMenu& m) { m.StartDownload(); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    TPushFixture f;
    f.EnterMenu();
    // Brings the menu to active by pushed text alone, so no key has been written before the stop
    // and Written can be compared with an empty string.
    f.Port->Push("Enter your selection: ");
    ASSERT_EQ(f.Menu.GetState(), msMenuActive);
    // Called while no step is running, so the stop must be remembered for the next one.
    f.Menu.Stop();
    EXPECT_EQ(Message([&] { step(f.Menu); }), "Операция отменена");
    EXPECT_EQ(f.Port->Written, "");
  }
}
