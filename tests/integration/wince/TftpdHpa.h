#pragma once
// tftpd-hpa, the real TFTP server, on a loopback port (or the given address and port, in
// the network namespace of the constructing thread) with a temporary folder, run as the
// test's own user. Available() is false (with the reason) when it is not installed or
// does not start.

#include <sched.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/UdpSocket.h"
#include "support/LoopbackPort.h"
#include "wince/TrivialFTP.h"

class TTftpdHpa {
 public:
  explicit TTftpdHpa(const std::string& host = "127.0.0.1", uint16_t port = 0) : Host(host) {
    const char* binary = "/usr/sbin/in.tftpd";
    if (access(binary, X_OK) != 0) {
      Reason = "tftpd-hpa is not installed (scripts/deps installs it)";
      return;
    }
    char dir[] = "/tmp/vorlink-tftpd-XXXXXX";
    if (!mkdtemp(dir)) return;
    Folder = dir;
    Port = port ? port : testsupport::FreeLoopbackUdpPort();
    std::string address = Host + ":" + std::to_string(Port);
    std::string user = getuid() == 0 ? "root" : std::string(getenv("USER") ? getenv("USER") : "nobody");
    // As root it is chrooted to the folder; as a user it takes absolute names instead.
    Secure = getuid() == 0;
    Pid = fork();
    if (Pid == 0) {
      if (Secure)
        execl(binary, binary, "-L", "-c", "-a", address.c_str(), "-u", user.c_str(), "-s", Folder.c_str(),
              "-B", "65464", static_cast<char*>(nullptr));
      else
        execl(binary, binary, "-L", "-c", "-a", address.c_str(), "-u", user.c_str(), "-B", "65464",
              static_cast<char*>(nullptr));
      _exit(127);
    }
    // Started when its port is taken.
    for (int i = 0; i < 100; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      platform::TUdpSocket probe;
      probe.Create();
      if (!probe.Bind(platform::InetAddr(Host), Port)) return;
      int status = 0;
      if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        break;
      }
    }
    Reason = "tftpd-hpa did not start";
  }
  ~TTftpdHpa() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
    if (!Folder.empty()) std::filesystem::remove_all(Folder);
  }
  bool Available() const { return Reason.empty(); }
  // The name to put in the write request for a file in the folder.
  std::string RequestName(const std::string& file) const { return Secure ? file : Folder + "/" + file; }
  std::string FilePath(const std::string& file) const { return Folder + "/" + file; }
  // Our client aimed at this server: any local port, 2 s for a block, 5 repeats.
  void Aim(TTrivialFTP& ftp) const {
    ftp.LocalPort = 0;
    ftp.Host = Host;
    ftp.Port = Port;
    ftp.BlockTimeout = 2000;
    ftp.MaxRepeatCount = 5;
  }

  // The server and the transfers it starts from now on on one CPU (-1: on any).
  bool Pin(int cpu) const {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpu < 0) {
      sched_getaffinity(0, sizeof set, &set);
      for (int i = 0; i < CPU_SETSIZE; ++i) CPU_SET(i, &set);
    } else {
      CPU_SET(cpu, &set);
    }
    return Pid > 0 && sched_setaffinity(Pid, sizeof set, &set) == 0;
  }

  // Transfers in progress: tftpd-hpa serves each in a child process of its own, which
  // ends with the transfer.
  int Transfers() const {
    std::ifstream children("/proc/" + std::to_string(Pid) + "/task/" + std::to_string(Pid) + "/children");
    int count = 0;
    for (pid_t child; children >> child;) ++count;
    return count;
  }
  // Waits until no transfer is in progress; false after timeoutMs.
  bool WaitTransfersEnded(int timeoutMs) const {
    for (int waited = 0; Transfers() != 0; waited += 5) {
      if (waited >= timeoutMs) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::string Host;
  uint16_t Port = 0;
  std::string Reason;

 private:
  std::string Folder;
  bool Secure = false;
  pid_t Pid = -1;
};
