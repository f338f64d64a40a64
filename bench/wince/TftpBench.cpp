// A 64 MiB image sent to tftpd-hpa on loopback, 512-byte blocks: our client against the
// tftp-hpa client, with a bare UDP ping-pong of 516/4 bytes in the same run as the floor.
// Goals: no slower than tftp-hpa; within 1.15x the floor per block.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "BenchStats.h"
#include "comm/TaskState.h"
#include "integration/wince/TftpdHpa.h"
#include "wince/TrivialFTP.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;

constexpr size_t kSize = 64u << 20;
constexpr int kBlocks = static_cast<int>(kSize / 512);
constexpr int kRuns = 3;

double OurClient(TTftpdHpa& server, const std::string& image) {
  TTaskState state;
  TTrivialFTP ftp(state);
  server.Aim(ftp);
  std::istringstream stream(image);
  auto start = Clock::now();
  ftp.SendFile(stream, server.RequestName("ours.bin"));
  double s = Seconds(Clock::now() - start);
  if (ftp.GetErrorCount() != 0) std::printf("  (our client counted %d errors)\n", ftp.GetErrorCount());
  return s;
}

double TftpHpaClient(TTftpdHpa& server, const std::string& file) {
  std::string port = std::to_string(server.Port);
  std::string target = server.RequestName("theirs.bin");
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execlp("tftp", "tftp", "-m", "octet", "127.0.0.1", port.c_str(), "-c", "put", file.c_str(), target.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double s = Seconds(Clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

// 516 bytes one way, 4 bytes back, one at a time: what stop-and-wait cannot beat.
double PingPong() {
  platform::TUdpSocket a, b;
  a.Create();
  a.Bind(platform::InetAddr("127.0.0.1"), 0);
  b.Create();
  b.Bind(platform::InetAddr("127.0.0.1"), 0);
  platform::TSockAddrIn toB{platform::InetAddr("127.0.0.1"), b.LocalPort()};
  std::thread echo([&] {
    std::string data;
    platform::TSockAddrIn from;
    for (int i = 0; i < kBlocks; ++i) {
      b.ReceiveFrom(data, 1024, from);
      b.SendTo(std::string(4, '\0'), from);
    }
  });
  const std::string block(516, 'x');
  std::string reply;
  platform::TSockAddrIn from;
  auto start = Clock::now();
  for (int i = 0; i < kBlocks; ++i) {
    a.SendTo(block, toB);
    a.ReceiveFrom(reply, 1024, from);
  }
  double s = Seconds(Clock::now() - start);
  echo.join();
  return s;
}

// Our client against a bare acknowledging peer (the floor's echo, speaking TFTP): what the
// client itself adds per block, apart from any server's work.
double OurClientBarePeer(const std::string& image) {
  platform::TUdpSocket peer;
  peer.Create();
  peer.Bind(platform::InetAddr("127.0.0.1"), 0);
  std::thread server([&] {
    std::string data;
    platform::TSockAddrIn from;
    peer.ReceiveFrom(data, 2048, from);  // the write request
    peer.SendTo(std::string("\0\6blksize\0" "512\0", 14), from);
    for (int i = 0; i < kBlocks; ++i) {
      peer.ReceiveFrom(data, 2048, from);
      peer.SendTo(std::string("\0\4", 2) + data.substr(2, 2), from);
    }
    peer.ReceiveFrom(data, 2048, from);  // the end-of-image packet
  });
  TTaskState state;
  TTrivialFTP ftp(state);
  ftp.LocalPort = 0;
  ftp.Host = "127.0.0.1";
  ftp.Port = peer.LocalPort();
  std::istringstream stream(image);
  auto start = Clock::now();
  ftp.SendFile(stream, "boot.bin");
  double s = Seconds(Clock::now() - start);
  server.join();
  return s;
}

}  // namespace

int main() {
  TTftpdHpa server;
  if (!server.Available()) {
    std::printf("skipped: %s\n", server.Reason.c_str());
    return 0;
  }
  std::string image(kSize, '\0');
  std::mt19937 rng(1);
  for (char& c : image) c = static_cast<char>(rng());
  const std::string file = server.FilePath("source.bin");
  std::ofstream(file, std::ios::binary) << image;
  const bool haveTftp = std::system("command -v tftp >/dev/null 2>&1") == 0;

  std::vector<double> ours, theirs, floor, bare;
  for (int run = 0; run < kRuns; ++run) {
    floor.push_back(PingPong());
    bare.push_back(OurClientBarePeer(image));
    ours.push_back(OurClient(server, image));
    if (haveTftp) theirs.push_back(TftpHpaClient(server, file));
  }
  auto perBlock = [](double s) { return s * 1e6 / kBlocks; };
  std::printf("64 MiB, 512-byte blocks (%d blocks), median of %d runs:\n", kBlocks, kRuns);
  std::printf("  UDP ping-pong 516/4 (floor): %7.2f s  %6.2f us/block\n", Median(floor), perBlock(Median(floor)));
  std::printf("  TTrivialFTP -> bare peer:    %7.2f s  %6.2f us/block  (%.2fx floor)\n", Median(bare),
              perBlock(Median(bare)), Median(bare) / Median(floor));
  std::printf("  TTrivialFTP -> tftpd-hpa:    %7.2f s  %6.2f us/block  (%.2fx floor)\n", Median(ours),
              perBlock(Median(ours)), Median(ours) / Median(floor));
  if (haveTftp)
    std::printf("  tftp-hpa    -> tftpd-hpa:    %7.2f s  %6.2f us/block  (%.2fx floor, ours/theirs %.2f)\n",
                Median(theirs), perBlock(Median(theirs)), Median(theirs) / Median(floor), Median(ours) / Median(theirs));
  else
    std::printf("  tftp-hpa client not installed (apt-get install tftp-hpa)\n");
  return 0;
}
