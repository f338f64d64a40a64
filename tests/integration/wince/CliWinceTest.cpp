#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>

#include "../../unit/wince/SampleImage.h"
#include "PtyConsole.h"
#include "TftpPeer.h"
#include "TftpdHpa.h"

namespace {

// vorlink-cli in a process of its own, its stdout read line by line.
class TCliProcess {
 public:
  TCliProcess(const std::vector<std::string>& args, const std::vector<std::pair<std::string, std::string>>& env) {
    int out[2];
    if (pipe(out) != 0) return;
    Pid = fork();
    if (Pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      close(out[0]);
      for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(VORLINK_CLI_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VORLINK_CLI_PATH, argv.data());
      _exit(127);
    }
    close(out[1]);
    Out = out[0];
    Reader = std::thread([this] {
      char buf[4096];
      for (ssize_t n; (n = read(Out, buf, sizeof buf)) > 0;) {
        std::lock_guard lock(Lock);
        Text.append(buf, static_cast<size_t>(n));
      }
    });
  }
  ~TCliProcess() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
    if (Reader.joinable()) Reader.join();
    close(Out);
  }
  bool WaitFor(const std::string& what, int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      {
        std::lock_guard lock(Lock);
        if (Text.find(what) != std::string::npos) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void Signal(int sig) { kill(Pid, sig); }
  // Exit code after the end (-1 on time-out).
  int Wait(int ms) {
    for (int i = 0; i < ms / 20; ++i) {
      int status = 0;
      if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        Reader.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  std::string Output() {
    std::lock_guard lock(Lock);
    return Text;
  }
  std::string LastLine() {
    std::string t = Output();
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t.substr(t.rfind('\n') + 1);
  }

 private:
  pid_t Pid = -1;
  int Out = -1;
  std::mutex Lock;
  std::string Text;
  std::thread Reader;
};

struct TCliFixture {
  std::string Home;
  std::string ImageFile;
  uint16_t PcPort = TTftpdHpa::FreePort();

  TCliFixture() {
    char dir[] = "/tmp/vorlink-wince-home-XXXXXX";
    Home = mkdtemp(dir);
    std::ofstream(Home + "/vorlink.ini") << "[SysParams]\r\nPauseBeforeLoad=50\r\nBlockTimeout=2000\r\n"
                                            "MaxRepeatCount=3\r\nWaitBootMeTimeout=2000\r\nMenuTimeout=2000\r\n"
                                            "MenuLineTimeout=2000\r\nFormatFlashTimeout=5000\r\n";
    ImageFile = Home + "/NK.bin";
    std::ofstream(ImageFile, std::ios::binary) << sample::Image(100000);
  }
  ~TCliFixture() { std::filesystem::remove_all(Home); }
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"VORLINK_HOME", Home}, {"VORLINK_NET_PORT", std::to_string(PcPort)}};
  }
  std::vector<std::string> Args(std::vector<std::string> extra) const {
    std::vector<std::string> a{"wince", "--port", "5", "--model", "7", "--image", ImageFile, "--menu-wait", "5000"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  }
};

}  // namespace

TEST(WinceCli, WholeUpdateEndsWithTheLoadsMessage) {
  TCliFixture f;
  TTftpPeer peer({});
  TPtyConsole console(5, {.OnDownload = [&] { peer.SendBootMe(f.PcPort); }});
  TCliProcess cli(f.Args({"--serial", "321", "--ip", "192.168.10.20", "--mask", "255.255.255.0", "--format", "full"}),
                  f.Env());
  EXPECT_EQ(cli.Wait(30000), 0) << cli.Output();
  peer.Join();
  EXPECT_EQ(cli.LastLine(), "Операция успешно завершена");
  std::string out = cli.Output();
  EXPECT_NE(out.find("Устройство готово"), std::string::npos) << out;
  EXPECT_NE(out.find("Форматирование завершено"), std::string::npos) << out;
  EXPECT_NE(out.find("блок "), std::string::npos) << out;
  EXPECT_EQ(console.Terminal().Ip, "192.168.10.20");
  EXPECT_FALSE(console.Terminal().Dhcp);
  sample::ExpectChecksumsValid(peer.Received);
  std::string stamp = sample::StampOf(peer.Received);
  ASSERT_EQ(stamp.size(), 8u);
  EXPECT_EQ(static_cast<uint8_t>(stamp[0]) | static_cast<uint8_t>(stamp[1]) << 8, 321);
}

TEST(WinceCli, ASettingTheMenuRefusesIsTheLastLine) {
  TCliFixture f;
  TPtyConsole console(5, {.IgnoredKeys = {'3'}});
  TCliProcess cli(f.Args({"--serial", "1", "--ip", "10.0.0.2", "--mask", "255.0.0.0"}), f.Env());
  EXPECT_EQ(cli.Wait(20000), 1) << cli.Output();
  EXPECT_EQ(cli.LastLine(), "Не удалось установить параметр DHCP enabled");
}

TEST(WinceCli, CtrlCDuringTheTransferStopsLikeTheStopButton) {
  TCliFixture f;
  TTftpPeer peer({.SilenceFromBlock = 20});
  TPtyConsole console(5, {.OnDownload = [&] { peer.SendBootMe(f.PcPort); }});
  TCliProcess cli(f.Args({"--serial", "1", "--dhcp", "--format", "none"}), f.Env());
  ASSERT_TRUE(cli.WaitFor("блок 19/", 20000)) << cli.Output();
  cli.Signal(SIGINT);
  EXPECT_EQ(cli.Wait(5000), 130) << cli.Output();
  EXPECT_EQ(cli.LastLine(), "Операция прервана тользователем");
  EXPECT_FALSE(peer.EndOfImage);
}
