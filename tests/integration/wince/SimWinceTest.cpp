// The Windows CE update against vorlink-sim, the independently written terminal: its EBoot
// console on a pty, BOOTME and its TFTP server on loopback, and its check of the image.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/DrainUntil.h"
#include "support/LogCapture.h"
#include "support/LoopbackPort.h"
#include "comm/MainThreadQueue.h"
#include "support/SimProcess.h"
#include "support/ThrownMessage.h"
#include "wince/untWinLoader.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCom = 5;

struct TSimRun {
  uint16_t PcPort = testsupport::FreeLoopbackUdpPort();
  std::unique_ptr<SimProcess> Sim;
  std::string Images;
  TWinLoader Loader;
  std::atomic<int> Ready{0};

  explicit TSimRun(std::vector<std::string> extra, std::vector<std::string> imageOptions = {}) {
    StartTerminal(std::move(extra), std::move(imageOptions));
    GetMainThreadQueue().SetMainThread(std::this_thread::get_id());
    Loader.GetBootMeWaiter().Port = PcPort;
    Loader.GetTrivialFTP().LocalPort = PcPort;
    Loader.GetMenu().MenuTimeout = 3000;
    Loader.GetMenu().MenuLineTimeout = 2000;
    Loader.OnMenuReady = [this](TWinLoader*) { ++Ready; };
  }
  ~TSimRun() { Loader.ClosePort(); }

  // Another simulated terminal in place of the last one, for the same loader.
  void StartTerminal(std::vector<std::string> extra, std::vector<std::string> imageOptions = {}) {
    Loader.ClosePort();
    Sim.reset();
    std::vector<std::string> args{"--eboot", std::to_string(kCom), "--bootme-port", std::to_string(PcPort),
                                  "--tftp-port", "0", "--model", "7", "--boot-delay", "1", "--llformat-ms", "100",
                                  "--format-ms", "400"};
    args.insert(args.end(), extra.begin(), extra.end());
    Sim = std::make_unique<SimProcess>(args);
    Sim->ExportComDir();
    Images = Sim->TempFile("images");
    std::string out;
    SimProcess::MakeImages(Images, &out, 7, imageOptions);
  }

  void OpenAndWaitForMenu() {
    Loader.GetMenu().Reset();
    Loader.OpenPort(kCom);
    ASSERT_EQ(Loader.PortError, "Ошибок нет");
    testsupport::DrainUntil([this] { return Ready != 0; }, 10000);
    ASSERT_GT(Ready.load(), 0) << "no menu";
    ASSERT_EQ(Loader.GetMenu().GetState(), msMenuActive);
  }
  void WaitJob(int seconds = 60) {
    testsupport::DrainUntil([this] { return !Loader.GetRunning(); }, seconds * 1000);
    ASSERT_FALSE(Loader.GetRunning());
  }
  int32_t BlockTimeout = 1500;
  int32_t MaxRepeatCount = 5;
  TWinLoaderParamsRec Params() {
    TWinLoaderParamsRec p;
    p.ImageFileName = Images + "/NK.bin";
    p.DeviceID = 7;
    p.PauseBeforeLoad = 100;
    p.BlockTimeout = BlockTimeout;
    p.MaxRepeatCount = MaxRepeatCount;
    p.WaitBootMeTimeout = 2000;
    return p;
  }
  // The menu steps of the pages, then the load job.
  void Load(uint32_t serial = 4660) {
    TLoaderMenu& menu = Loader.GetMenu();
    menu.SetDHCP(false);
    menu.SetIPAddress("127.0.0.1", "255.0.0.0");
    menu.SetMACSerial(serial);
    menu.SelectW();
    Loader.Serial = static_cast<uint16_t>(serial);
    Loader.StartLoad(Params());
  }
  // A load that must succeed: the simulator's report line on the image it received.
  std::string LoadImage() {
    Load();
    WaitJob();
    EXPECT_EQ(Loader.TaskState.GetMessage(), "Операция успешно завершена");
    std::string line;
    EXPECT_TRUE(Sim->WaitForLine("IMAGE ", 5000, &line));
    EXPECT_EQ(line.rfind("IMAGE OK ", 0), 0u) << line;
    return line;
  }
};

using testexc::Message;

// A number field ("repeats=3") of the simulator's report line; -1 when missing.
int Field(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + name.size() + 2);
}

}  // namespace

TEST(WinceSim, EverySetterIsTakenAndShownAgain) {
  TLogCapture log;
  TSimRun run({});
  ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
  TLoaderMenu& menu = run.Loader.GetMenu();
  try {
  for (bool dhcp : {true, false}) {
    menu.SetDHCP(dhcp);
    EXPECT_EQ(menu.Params.DHCPEnabled, dhcp);
  }
  menu.SetIPAddress("192.168.77.5", "255.255.254.0");
  EXPECT_EQ(menu.Params.IPAddress, "192.168.77.5");
  EXPECT_EQ(menu.Params.SubnetMask, "255.255.254.0");
  for (uint32_t serial : {0u, 10u, 4660u, 65535u}) {
    menu.SetMACSerial(serial);
    EXPECT_EQ(menu.MACSerial(), serial);
  }
  for (bool on : {true, false}) {
    menu.SetSupportBinFS(on);
    EXPECT_EQ(menu.Params.SupportBinFS, on);
    menu.SetUSB(on);
    EXPECT_EQ(menu.Params.USB, on);
  }
  menu.SelectW();
  EXPECT_EQ(menu.GetState(), msMenuActive);
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what() << "\n" << log.Text();
  }
}

TEST(WinceSim, ASettingTheMenuRefusesRaisesItsMessage) {
  struct Case {
    const char* Key;
    std::function<void(TLoaderMenu&)> Set;
    const char* Message;
  };
  const Case cases[] = {
      {"3", [](TLoaderMenu& m) { m.SetDHCP(!m.Params.DHCPEnabled); }, "Не удалось установить параметр DHCP enabled"},
      {"1", [](TLoaderMenu& m) { m.SetIPAddress("10.20.30.40", "255.0.0.0"); }, "Не удалось установить параметр IP Address"},
      {"7", [](TLoaderMenu& m) { m.SetMACSerial(m.MACSerial() ^ 0x5555); }, "Не удалось установить параметр MAC Address"},
      {"B", [](TLoaderMenu& m) { m.SetSupportBinFS(!m.Params.SupportBinFS); }, "Не удалось установить параметр Support BinFS"},
      {"Z", [](TLoaderMenu& m) { m.SetUSB(!m.Params.USB); }, "Не удалось установить параметр USB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    TLogCapture log;
    TSimRun run({"--fault", std::to_string(kCom) + "=refuse:" + c.Key});
    ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
    EXPECT_EQ(Message([&] { c.Set(run.Loader.GetMenu()); }), c.Message) << log.Text();
  }
}

TEST(WinceSim, TransfersThatEndWithTheImageChecked) {
  struct Case {
    const char* Name;
    std::vector<std::string> Faults;
    int RefusedReplies;  // errors beyond one for each block the terminal got again
  };
  const Case cases[] = {
      {"clean", {}, 0},
      {"5% data lost", {"loss:5:3"}, 0},
      {"plain acknowledgement", {"plainack"}, 0},
      {"foreign host", {"foreign"}, 0},
      {"terminal's other port", {"foreign-port"}, 0},
      // The terminal's BOOTME once more, before its answer to the write request: no reply.
      {"BOOTME before the answer", {"bootme-reply"}, 0},
      // The stale ack of block 4 for block 5 and the second ack of block 9.
      {"stale and duplicate acks", {"staleack:5", "dupack:9"}, 2},
      // Answers late by nearly the whole block time-out: the blocks go out again in the
      // meantime, and the late answers to them are taken as they come.
      {"answers 1.3 s late at blocks 3 and 40", {"tftp-delay:1300:3", "tftp-delay:1300:40"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> extra;
    for (const std::string& f : c.Faults) extra.insert(extra.end(), {"--fault", std::to_string(kCom) + "=" + f});
    TSimRun run(extra);
    ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
    auto start = Clock::now();
    const std::string line = run.LoadImage();
    auto took = Clock::now() - start;
    EXPECT_NE(line.find("serial=4660 model=7"), std::string::npos) << line;
    EXPECT_EQ(Field(line, "blksize"), 512) << line;
    // Each block sent again is one error; a refused reply is one more.
    const int repeats = Field(line, "repeats");
    EXPECT_EQ(run.Loader.TaskState.GetErrorCount(), repeats + c.RefusedReplies) << line;
    if (c.Name == std::string("5% data lost")) {
      EXPECT_GT(repeats, 3) << line;
      // A loss costs a wait of the round trip's order, not the 1.5 s block time-out.
      EXPECT_LT(took, std::chrono::milliseconds(1500) * repeats / 2) << line;
    }
  }
}

TEST(WinceSim, ATerminalThatAnswersLateIsGivenUpNoSoonerThanAFixedTimeOutWould) {
  // Every answer 270 ms late against a block time-out of 300 ms: the whole transfer waits
  // on it, with data lost on the way as well.
  {
    TSimRun run({"--fault", std::to_string(kCom) + "=tftp-delay:270", "--fault", std::to_string(kCom) + "=loss:10:2"},
                {"--nk-kb", "8"});
    run.BlockTimeout = 300;
    ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
    const std::string line = run.LoadImage();
    EXPECT_EQ(run.Loader.TaskState.GetErrorCount(), Field(line, "repeats")) << line;
  }
  // An answer later than two block time-outs but within three: a fixed time-out of 3 x 1 s
  // took it (the first send's late acknowledgement), and so does the adaptive one.
  {
    TSimRun run({"--fault", std::to_string(kCom) + "=tftp-delay:2500:6"});
    run.BlockTimeout = 1000;
    run.MaxRepeatCount = 3;
    ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
    run.LoadImage();
  }
}

TEST(WinceSim, EveryLoadAsksForTheSetBlockSizeWhateverTheLastTerminalGranted) {
  TSimRun run({"--tftp-max-blksize", "256"});
  ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
  EXPECT_EQ(Field(run.LoadImage(), "blksize"), 256);

  // The next terminal on the bench, same loader: it grants up to 1432 and gets the 512 asked.
  run.StartTerminal({});
  run.Ready = 0;
  ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
  EXPECT_EQ(Field(run.LoadImage(), "blksize"), 512);
}

TEST(WinceSim, TransferFailuresEndTheLoadWithTheirText) {
  struct Case {
    const char* Fault;
    const char* Prefix;
  };
  for (const Case& c : {Case{"tftp-error:4", "Ошибка:  Ошибка TFTP: "},
                        Case{"tftp-silent:6", "Ошибка:  Превышен таймаут передачи блока (#7)"},
                        Case{"nobootme", "Ошибка:  Не получено сообщение \"BootMe\""}}) {
    SCOPED_TRACE(c.Fault);
    TSimRun run({"--fault", std::to_string(kCom) + "=" + c.Fault});
    ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
    run.Load();
    ASSERT_NO_FATAL_FAILURE(run.WaitJob());
    EXPECT_EQ(run.Loader.TaskState.GetMessage().rfind(c.Prefix, 0), 0u) << run.Loader.TaskState.GetMessage();
    EXPECT_FALSE(run.Loader.TaskState.GetSuccess());
  }
}

TEST(WinceSim, StopsEndWithTheirTextsWithinTheirBounds) {
  struct Case {
    const char* Name;
    std::string Fault;
    bool Format;
    const char* Message;
    int BoundMs;  // one BOOTME attempt, one reply time-out, a menu poll (with room for a busy machine)
  };
  const Case cases[] = {
      {"waiting for BOOTME", "nobootme", false, "Ошибка:  Операция отменена", 2000},
      {"sending blocks", "tftp-silent:20", false, "Операция прервана тользователем", 1500},
      {"formatting", "slowformat:60000", true, "Операция отменена", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSimRun run({"--fault", std::to_string(kCom) + "=" + c.Fault});
    ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
    if (c.Format) {
      run.Loader.GetMenu().MenuTimeout = 60000;
      run.Loader.StartFormat(60000, true);
    } else {
      run.Load();
    }
    // Into the step: BOOTME wait after the pause, blocks once 20 are acknowledged.
    auto until = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < until) {
      GetMainThreadQueue().WaitAndDrain(std::chrono::milliseconds(20));
      if (c.Format && run.Loader.TaskState.GetPosition() > 0) break;
      if (!c.Format && std::string(c.Name) == "sending blocks" && run.Loader.TaskState.GetPosition() >= 20) break;
      if (!c.Format && std::string(c.Name) == "waiting for BOOTME" &&
          run.Loader.TaskState.GetMessage() == "Ожидание \"Boot me...\"" && Clock::now() > until - std::chrono::seconds(8))
        break;
    }
    auto start = Clock::now();
    if (c.Format)
      run.Loader.StopFormat();
    else
      run.Loader.StopLoad();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(run.Loader.TaskState.GetMessage(), c.Message);
    EXPECT_LE(took, c.BoundMs);
  }
}
