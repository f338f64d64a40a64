/*
 * Drives TWinLoader through opening a port, formatting, loading, stopping and restarting, with a
 * pseudo-terminal console as the serial side and a UDP peer on loopback as the network side. In a
 * successful load the console's download callback makes the peer send BOOTME to the loader's port,
 * the image then goes to the peer over TFTP, and the test reads the result from the loader's
 * TaskState and from what the peer received. Jobs run on their own threads, but their ends are
 * taken on the test's thread, so a test has to drain the main-thread queue, or make a call that
 * does so, before a job counts as over. The console must exist before the port is opened, and the
 * menu must be ready before a job starts.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../../unit/wince/SampleImage.h"
#include "PtyConsole.h"
#include "TftpPeer.h"
#include "support/DrainUntil.h"
#include "support/LoopbackPort.h"
#include "support/ThrownMessage.h"
#include "comm/MainThreadQueue.h"
#include "wince/untWinLoader.h"

namespace {

// The status text checked in OpenAndWaitForMenu spells this number out as COM5, so the two change
// together. The missing-port test needs its 7 to differ from it.
constexpr int kCom = 5;
using Clock = std::chrono::steady_clock;

// Returns the path of a new temporary file holding the bytes; the caller removes it. The stream is
// a temporary that is flushed and closed at the end of its statement, so the file is complete
// before a job can open it.
std::string WriteImage(const std::string& bytes) {
  // A writable array, because mkstemp replaces the X characters in place.
  char path[] = "/tmp/vorlink-wince-nk-XXXXXX";
  int fd = mkstemp(path);
  close(fd);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The loader as the pages drive it: on this (main) thread, the jobs on their own.
struct TLoaderRun {
  TWinLoader Loader;
  // Shared by the BOOTME waiter and the TFTP client, so the peer's BOOTME has to be sent to this
  // port. A free port per run keeps the tests off a fixed number.
  uint16_t PcPort = testsupport::FreeLoopbackUdpPort();
  // Counts menu-ready events that arrive on the main thread. One raised on another thread is not
  // counted, so OpenAndWaitForMenu would then fail.
  std::atomic<int> MenuReadyOnMain{0};

  TLoaderRun() {
    // Set before the port is opened, since the menu-ready handler compares its thread with this
    // one.
    GetMainThreadQueue().SetMainThread(std::this_thread::get_id());
    Loader.GetBootMeWaiter().Port = PcPort;
    Loader.GetTrivialFTP().LocalPort = PcPort;
    Loader.GetMenu().MenuTimeout = 2000;
    Loader.GetMenu().MenuLineTimeout = 2000;
    Loader.OnMenuReady = [this](TWinLoader*) {
      if (GetMainThreadQueue().IsMainThread()) ++MenuReadyOnMain;
    };
  }
  // Closes the port while the members are still alive. They are destroyed in reverse order, so the
  // counter used by OnMenuReady would otherwise be gone before the loader.
  ~TLoaderRun() { Loader.ClosePort(); }

  // The job's result, as the page's timer sees it, with its end handler still to come:
  // nothing is drained, so the job's thread waits for this thread to take its end.
  void WaitFinishedNotHandled() {
    for (auto until = Clock::now() + std::chrono::seconds(10); !Loader.TaskState.GetFinished() && Clock::now() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A fatal assertion leaves just this helper, not the test, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Loader.TaskState.GetFinished());
    // Finished and still running together mark the moment between the job's result and the
    // handling of its end.
    ASSERT_TRUE(Loader.GetRunning());
  }

  // Brings a run to the state the jobs start from: port open, menu seen. It drains the queue while
  // waiting, because the ready event is expected on this thread.
  void OpenAndWaitForMenu() {
    Loader.GetMenu().Reset();
    Loader.OpenPort(kCom);
    ASSERT_EQ(Loader.PortError, "Ошибок нет");
    ASSERT_EQ(Loader.PortStatus, "Порт COM5 открыт");
    testsupport::DrainUntil([this] { return MenuReadyOnMain != 0; }, 5000);
    ASSERT_GT(MenuReadyOnMain.load(), 0);
  }
  // Waits for the job's end handler, as the page's timer and its done event see it.
  void WaitJob() {
    // Draining is what lets the job's end be handled here; sleeping alone would leave GetRunning
    // true until the limit.
    testsupport::DrainUntil([this] { return !Loader.GetRunning(); }, 30000);
    ASSERT_FALSE(Loader.GetRunning());
  }
  // Limits short enough for a test. DeviceID comes back as the third byte of the stamp in the
  // whole-update test.
  TWinLoaderParamsRec Params(const std::string& image) {
    TWinLoaderParamsRec p;
    p.ImageFileName = image;
    p.DeviceID = 7;
    p.PauseBeforeLoad = 50;
    p.BlockTimeout = 2000;
    p.MaxRepeatCount = 3;
    p.WaitBootMeTimeout = 2000;
    return p;
  }
};

}  // namespace

TEST(WinceLoader, OpeningAMissingPortReportsItInTheTexts) {
  TPtyConsole console(kCom, {});
  TLoaderRun run;
  run.Loader.OpenPort(7);
  EXPECT_FALSE(run.Loader.IsPortOpen());
  // Success is a text of its own, not an empty string, so both have to be ruled out.
  EXPECT_NE(run.Loader.PortError, "Ошибок нет");
  EXPECT_FALSE(run.Loader.PortError.empty());
  EXPECT_EQ(run.Loader.PortStatus, "Ошибка при открытии порта COM7");
}

TEST(WinceLoader, WholeUpdateStampsAndSendsTheImage) {
  TTftpPeer peer({});
  TLoaderRun run;
  // The callback reads the port and the console's Mac when the download starts, not here, so
  // naming the console inside its own initialiser works. The peer and the run are declared first
  // and outlive it.
  TPtyConsole console(kCom, {.OnDownload = [&] { peer.SendBootMe(run.PcPort, console.Terminal().Mac); }});
  ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
  TLoaderMenu& menu = run.Loader.GetMenu();
  menu.SetDHCP(false);
  menu.SetIPAddress("192.168.10.20", "255.255.255.0");
  menu.SetMACSerial(4660);
  menu.SelectW();
  run.Loader.Serial = 4660;

  run.Loader.StartFormat(10000, false);
  ASSERT_NO_FATAL_FAILURE(run.WaitJob());
  EXPECT_TRUE(run.Loader.TaskState.GetSuccess());
  EXPECT_EQ(run.Loader.TaskState.GetMessage(), "Низкоуровневое форматирование завершено");
  EXPECT_GE(run.Loader.TaskState.GetPercent(), 100);

  const std::string original = sample::Image(200000);
  const std::string file = WriteImage(original);
  run.Loader.StartLoad(run.Params(file));
  ASSERT_NO_FATAL_FAILURE(run.WaitJob());
  peer.Join();
  std::remove(file.c_str());
  EXPECT_EQ(run.Loader.TaskState.GetMessage(), "Операция успешно завершена");
  EXPECT_TRUE(run.Loader.TaskState.GetSuccess());
  EXPECT_EQ(run.Loader.TaskState.GetPosition(), run.Loader.TaskState.GetMaximum());
  EXPECT_TRUE(peer.EndOfImage);
  // The sizes are compared, not the contents: stamping changes bytes, so the checksums and the
  // stamp are checked separately below.
  ASSERT_EQ(peer.Received.size(), original.size());
  sample::ExpectChecksumsValid(peer.Received);
  const std::string stamp = sample::StampOf(peer.Received);
  ASSERT_EQ(stamp.size(), 8u);
  // The serial is stored low byte first: 4660 is 0x1234, so the bytes are 0x34 and 0x12, and 52 +
  // 18 * 256 gives 4660.
  EXPECT_EQ(static_cast<uint8_t>(stamp[0]) | static_cast<uint8_t>(stamp[1]) << 8, 4660);
  EXPECT_EQ(stamp[2], 7);
  // USB off and BinFS on before the download.
  EXPECT_FALSE(console.Terminal().Usb);
  EXPECT_TRUE(console.Terminal().BinFS);
}

TEST(WinceLoader, FailedLoadsEndWithTheirTexts) {
  struct Case {
    const char* Name;
    std::string Image;
    bool BootMe;
    const char* Message;
  };
  const Case cases[] = {
      {"damaged image", sample::Header() + sample::Record(0, std::string(5000, '\x11')) + sample::EndRecord(), true,
       "Ошибка:  Файл поврежден. Не найдена ключевая строка в файле."},
      {"no BOOTME", sample::Image(), false, "Ошибка:  Не получено сообщение \"BootMe\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTftpPeer peer({});
    TLoaderRun run;
    TPtyConsole console(kCom, {.OnDownload = [&] {
                                 if (c.BootMe) peer.SendBootMe(run.PcPort, console.Terminal().Mac);
                               }});
    ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
    // Discards what was written while the menu was opened, so the check after the job sees just
    // the load's own output.
    console.Terminal().TakeWritten();
    const std::string file = WriteImage(c.Image);
    TWinLoaderParamsRec params = run.Params(file);
    params.WaitBootMeTimeout = 200;
    auto start = Clock::now();
    run.Loader.StartLoad(params);
    ASSERT_NO_FATAL_FAILURE(run.WaitJob());
    std::remove(file.c_str());
    EXPECT_EQ(run.Loader.TaskState.GetMessage(), c.Message);
    EXPECT_FALSE(run.Loader.TaskState.GetSuccess());
    // The branch is chosen by the case's name; renaming the case in the table alone would send it
    // to the timing check.
    if (std::string(c.Name) == "damaged image") {
      EXPECT_EQ(console.Terminal().TakeWritten(), "");  // nothing reached the terminal
    } else {
      // MaxRepeatCount is 3 and the BOOTME wait 200 ms, so giving up before 600 ms would mean an
      // attempt was skipped or cut short.
      EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(3 * 200));
    }
    EXPECT_FALSE(peer.WrqSeen);
  }
}

TEST(WinceLoader, StopsEndWithTheirFinalTextsInTime) {
  struct Case {
    const char* Name;
    bool Format;
    TTftpPeer::TOptions Peer;
    bool BootMe;
    int StopAfterMs;
    // The text depends on where the stop lands: while waiting for BOOTME it carries the error
    // prefix, during the blocks it does not.
    const char* Message;
  };
  const Case cases[] = {
      {"load: waiting for BOOTME", false, {}, false, 300, "Ошибка:  Операция отменена"},
      {"load: sending blocks", false, {.SilenceFromBlock = 3}, true, 600, "Операция прервана тользователем"},
      {"format: waiting for the menu", true, {}, false, 300, "Операция отменена"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTftpPeer peer(c.Peer);
    TLoaderRun run;
    TPtyConsole console(kCom, {.FormatHangs = c.Format, .OnDownload = [&] {
                                 if (c.BootMe) peer.SendBootMe(run.PcPort, console.Terminal().Mac);
                               }});
    ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
    const std::string file = WriteImage(sample::Image(20000));
    TWinLoaderParamsRec params = run.Params(file);
    // These waits, and the 60 s ones for the format, are far above the 1000 ms bound below, so a
    // stop that merely sat out a time-out would fail the test.
    params.WaitBootMeTimeout = 5000;
    params.BlockTimeout = 3000;
    if (c.Format) {
      run.Loader.GetMenu().MenuTimeout = 60000;
      run.Loader.StartFormat(60000, false);
    } else {
      run.Loader.StartLoad(params);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.StopAfterMs));
    auto start = Clock::now();
    if (c.Format)
      run.Loader.StopFormat();
    else
      run.Loader.StopLoad();
    auto took = Clock::now() - start;
    std::remove(file.c_str());
    // Checked without draining: the stop call itself returns with the job over and its end
    // handled.
    EXPECT_FALSE(run.Loader.GetRunning());
    EXPECT_EQ(run.Loader.TaskState.GetMessage(), c.Message);
    EXPECT_FALSE(run.Loader.TaskState.GetSuccess());
    // Within one BOOTME attempt, one reply time-out, one menu poll; here much sooner.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    EXPECT_FALSE(peer.EndOfImage);
  }
}

// The page allows Next once the job's state shows its result; the loader takes the job's
// end a moment later, on this thread. A start in that moment handles that end first (its
// finished event, in order) and then runs: format, a load that fails at once, format, load.
TEST(WinceLoader, AJobAskedForBeforeTheLastOnesEndIsHandledRunsAfterIt) {
  TTftpPeer peer({});
  TLoaderRun run;
  TPtyConsole console(kCom, {.OnDownload = [&] { peer.SendBootMe(run.PcPort, console.Terminal().Mac); }});
  ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
  // Filled by the finished handlers in the order they run, which shows whose end was handled and
  // when.
  std::vector<std::string> ends;
  run.Loader.OnFormatFinished = [&](TWinLoader* l) { ends.push_back("format: " + l->TaskState.GetMessage()); };
  run.Loader.OnLoadFinished = [&](TWinLoader* l) { ends.push_back("load: " + l->TaskState.GetMessage()); };
  const std::string damaged = WriteImage(sample::Header() + sample::Record(0, std::string(5000, '\x11')) + sample::EndRecord());
  const std::string good = WriteImage(sample::Image(20000));

  run.Loader.StartFormat(10000, false);
  ASSERT_NO_FATAL_FAILURE(run.WaitFinishedNotHandled());
  run.Loader.StartLoad(run.Params(damaged));
  // Nothing was drained since the format finished, so this entry can only have come from inside
  // StartLoad.
  EXPECT_EQ(ends, (std::vector<std::string>{"format: Низкоуровневое форматирование завершено"}));
  ASSERT_NO_FATAL_FAILURE(run.WaitFinishedNotHandled());
  run.Loader.StartFormat(10000, false);
  // Fatal, because the next line indexes the second entry.
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[1], "load: Ошибка:  Файл поврежден. Не найдена ключевая строка в файле.");
  ASSERT_NO_FATAL_FAILURE(run.WaitFinishedNotHandled());
  run.Loader.StartLoad(run.Params(good));
  EXPECT_EQ(ends.size(), 3u);
  ASSERT_NO_FATAL_FAILURE(run.WaitJob());
  peer.Join();
  std::remove(damaged.c_str());
  std::remove(good.c_str());
  EXPECT_EQ(ends.back(), "load: Операция успешно завершена");
  EXPECT_EQ(ends.size(), 4u);
  EXPECT_TRUE(peer.EndOfImage);
}

// A start while a job has not finished is refused with an error, and that job runs on.
TEST(WinceLoader, AStartWhileAJobRunsIsRefusedWithAnError) {
  TLoaderRun run;
  TPtyConsole console(kCom, {.FormatHangs = true});
  ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
  run.Loader.GetMenu().MenuTimeout = 60000;
  run.Loader.StartFormat(60000, false);
  // The path does not exist, yet the text is about the running job: the refusal comes before any
  // complaint about the file.
  EXPECT_EQ(testexc::Message([&] { run.Loader.StartLoad(run.Params("/nonexistent")); }), "Операция уже выполняется");
  EXPECT_EQ(testexc::Message([&] { run.Loader.StartFormat(1000, true); }), "Операция уже выполняется");
  EXPECT_TRUE(run.Loader.GetRunning());
  EXPECT_FALSE(run.Loader.TaskState.GetFinished());
  // The refused starts must leave the running job's state and message as they were.
  EXPECT_EQ(run.Loader.TaskState.GetMessage(), "Выполняется низкоуровневое форматирование...");
  run.Loader.StopFormat();
  EXPECT_EQ(run.Loader.TaskState.GetMessage(), "Операция отменена");
}

// Stop pressed right after Next: the job's thread has not begun when the stop comes (the
// test holds it there until then). The job ends stopped, with the text of a later stop, and
// nothing reaches the terminal.
TEST(WinceLoader, AStopBeforeTheJobsThreadBeginsEndsTheJobStopped) {
  for (const bool format : {false, true}) {
    SCOPED_TRACE(format ? "format" : "load");
    TLoaderRun run;
    TPtyConsole console(kCom, {});
    ASSERT_NO_FATAL_FAILURE(run.OpenAndWaitForMenu());
    console.Terminal().TakeWritten();
    const std::string file = WriteImage(sample::Image(20000));
    // Set before the start, as it runs on the job's thread and holds it until the stop shows in
    // TaskState. The 10 s limit keeps a lost stop from hanging the test.
    run.Loader.OnJobThreadBegin = [&] {
      for (auto until = Clock::now() + std::chrono::seconds(10);
           !run.Loader.TaskState.GetTerminated() && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    if (format) {
      run.Loader.StartFormat(10000, true);
      run.Loader.StopFormat();
    } else {
      run.Loader.StartLoad(run.Params(file));
      run.Loader.StopLoad();
    }
    std::remove(file.c_str());
    EXPECT_FALSE(run.Loader.GetRunning());
    EXPECT_TRUE(run.Loader.TaskState.GetFinished());
    EXPECT_FALSE(run.Loader.TaskState.GetSuccess());
    EXPECT_EQ(run.Loader.TaskState.GetMessage(), format ? "Операция отменена" : "Ошибка:  Операция отменена");
    EXPECT_EQ(console.Terminal().TakeWritten(), "");
  }
}
