// A 64 MiB image sent to tftpd-hpa on loopback, 512-byte blocks: our client against the
// tftp-hpa client, with a bare UDP ping-pong of 516/4 bytes in the same run as the floor.
// Both ends of every pair pinned to CPUs of their own, and unpinned, in turn within each
// repeat; every file the server received is compared with its source, and a failed run
// is left out and named. Goals: no slower than tftp-hpa; within 1.15x the floor per block.
// Run: bench_wince_tftp [repeats (3)]
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "BenchPin.h"
#include "BenchImage.h"
#include "BenchStats.h"
#include "comm/TaskState.h"
#include "integration/wince/TftpdHpa.h"
#include "platform/Platform.h"
#include "wince/TrivialFTP.h"

namespace {

using bench::Clock;
using bench::Median;
using bench::Seconds;

constexpr size_t kSize = 64u << 20;
constexpr int kBlocks = static_cast<int>(kSize / 512);
// The server's copy equals the source once its transfer has ended; a run that fails
// either way counts as failed.
bool Received(TTftpdHpa& server, const std::string& name, const std::string& image) {
  server.WaitTransfersEnded(5000);
  return platform::ReadWholeFile(server.FilePath(name)) == image;
}

double OurClient(TTftpdHpa& server, const std::string& image, int cpu) {
  bench::PinTask(0, cpu);
  TTaskState state;
  TTrivialFTP ftp(state);
  server.Aim(ftp);
  std::istringstream stream(image);
  auto start = Clock::now();
  try {
    ftp.SendFile(stream, server.RequestName("ours.bin"));
  } catch (const std::exception& e) {
    std::printf("  our client failed: %s\n", e.what());
    return bench::kFailed;
  }
  double s = Seconds(Clock::now() - start);
  if (ftp.GetErrorCount() != 0) std::printf("  (our client counted %d errors)\n", ftp.GetErrorCount());
  return Received(server, "ours.bin", image) ? s : bench::kFailed;
}

double TftpHpaClient(TTftpdHpa& server, const std::string& file, const std::string& image, int cpu) {
  std::string port = std::to_string(server.Port);
  std::string target = server.RequestName("theirs.bin");
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    bench::PinTask(0, cpu);
    execlp("tftp", "tftp", "-m", "octet", "127.0.0.1", port.c_str(), "-c", "put", file.c_str(), target.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double s = Seconds(Clock::now() - start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return bench::kFailed;
  return Received(server, "theirs.bin", image) ? s : bench::kFailed;
}

// 516 bytes one way, 4 bytes back, one at a time: what stop-and-wait cannot beat.
double PingPong(const bench::TPinMode& mode) {
  platform::TUdpSocket a, b;
  a.Create();
  a.Bind(platform::InetAddr("127.0.0.1"), 0);
  b.Create();
  b.Bind(platform::InetAddr("127.0.0.1"), 0);
  platform::TSockAddrIn toB{platform::InetAddr("127.0.0.1"), b.LocalPort()};
  std::thread echo([&] {
    bench::PinTask(0, mode.B);
    std::string data;
    platform::TSockAddrIn from;
    for (int i = 0; i < kBlocks; ++i) {
      b.ReceiveFrom(data, 1024, from);
      b.SendTo(std::string(4, '\0'), from);
    }
  });
  bench::PinTask(0, mode.A);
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
double OurClientBarePeer(const std::string& image, const bench::TPinMode& mode) {
  platform::TUdpSocket peer;
  peer.Create();
  peer.Bind(platform::InetAddr("127.0.0.1"), 0);
  std::string received;
  std::thread server([&] {
    bench::PinTask(0, mode.B);
    std::string data;
    platform::TSockAddrIn from;
    peer.ReceiveFrom(data, 2048, from);  // the write request
    peer.SendTo(std::string("\0\6blksize\0" "512\0", 14), from);
    // Every block acknowledged, a resend too; stored once. The empty block ends an image of
    // whole blocks; a client that gave up leaves the peer waiting no longer than 3 s.
    uint16_t expected = 1;
    while (peer.WaitReadable(3000) == platform::TWaitResult::Readable) {
      peer.ReceiveFrom(data, 2048, from);
      if (data.size() < 4 || data[1] != 3) continue;  // the end-of-image packet
      const uint16_t number = static_cast<uint16_t>(static_cast<unsigned char>(data[2]) << 8 |
                                                    static_cast<unsigned char>(data[3]));
      if (number == expected) {
        received.append(data, 4);
        ++expected;
      }
      peer.SendTo(std::string("\0\4", 2) + data.substr(2, 2), from);
      if (data.size() == 4 && number != expected) break;
    }
  });
  bench::PinTask(0, mode.A);
  TTaskState state;
  TTrivialFTP ftp(state);
  ftp.LocalPort = 0;
  ftp.Host = "127.0.0.1";
  ftp.Port = peer.LocalPort();
  std::istringstream stream(image);
  auto start = Clock::now();
  double s = bench::kFailed;
  try {
    ftp.SendFile(stream, "boot.bin");
    s = Seconds(Clock::now() - start);
  } catch (const std::exception& e) {
    std::printf("  our client against the bare peer failed: %s\n", e.what());
  }
  server.join();
  if (ftp.GetErrorCount() != 0) std::printf("  (our client counted %d errors against the bare peer)\n", ftp.GetErrorCount());
  return received == image ? s : bench::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  TTftpdHpa server;
  if (!server.Available()) {
    std::printf("skipped: %s\n", server.Reason.c_str());
    return 0;
  }
  const std::string image = bench::RandomBytes(kSize);
  const std::string file = server.FilePath("source.bin");
  std::ofstream(file, std::ios::binary) << image;
  const bool haveTftp = std::system("command -v tftp >/dev/null 2>&1") == 0;

  struct TSeries {
    std::vector<double> Floor, Bare, Ours, Theirs;
  };
  const std::vector<bench::TPinMode> modes = bench::PinModes();
  std::vector<TSeries> series(modes.size());
  // Each repeat measures every pair in both modes, so a slow spell of the machine weighs
  // on all of them alike.
  for (int run = 0; run < repeats; ++run) {
    for (size_t m = 0; m < modes.size(); ++m) {
      const bench::TPinMode& mode = modes[m];
      bench::PinProcess(getpid(), -1);
      TSeries& s = series[m];
      s.Floor.push_back(PingPong(mode));
      s.Bare.push_back(OurClientBarePeer(image, mode));
      server.Pin(mode.B);
      s.Ours.push_back(OurClient(server, image, mode.A));
      if (haveTftp) s.Theirs.push_back(TftpHpaClient(server, file, image, mode.A));
      bench::PinTask(0, -1);
    }
  }
  auto perBlock = [](const std::vector<double>& v) {
    std::vector<double> us;
    for (double s : v) us.push_back(s > 0 ? s * 1e6 / kBlocks : bench::kFailed);
    return us;
  };
  auto failed = [&](const char* who, const std::vector<double>& v) {
    size_t bad = v.size() - bench::Valid(v).size();
    if (bad) std::printf("    %s: %zu of %zu runs failed (transfer or file compare) and are left out\n", who, bad, v.size());
  };
  std::printf("64 MiB, 512-byte blocks (%d blocks), %d repeats, us/block as median (min-max); CPUs %d,%d:\n", kBlocks,
              repeats, bench::PairCpus().first, bench::PairCpus().second);
  for (size_t m = 0; m < modes.size(); ++m) {
    const TSeries& s = series[m];
    std::printf("  %s:\n", modes[m].Name);
    std::printf("    UDP ping-pong 516/4 (floor): %s\n", bench::Spread(perBlock(s.Floor)).c_str());
    std::printf("    TTrivialFTP -> bare peer:    %s  ratio to floor %s\n", bench::Spread(perBlock(s.Bare)).c_str(),
                bench::Spread(bench::Ratios(s.Bare, s.Floor)).c_str());
    std::printf("    TTrivialFTP -> tftpd-hpa:    %s  ratio to floor %s\n", bench::Spread(perBlock(s.Ours)).c_str(),
                bench::Spread(bench::Ratios(s.Ours, s.Floor)).c_str());
    if (haveTftp)
      std::printf("    tftp-hpa    -> tftpd-hpa:    %s  ratio to floor %s, ours/theirs %s\n",
                  bench::Spread(perBlock(s.Theirs)).c_str(), bench::Spread(bench::Ratios(s.Theirs, s.Floor)).c_str(),
                  bench::Spread(bench::Ratios(s.Ours, s.Theirs)).c_str());
    failed("bare peer", s.Bare);
    failed("ours", s.Ours);
    failed("tftp-hpa", s.Theirs);
  }
  if (!haveTftp) std::printf("  tftp-hpa client not installed (scripts/deps installs it)\n");
  return 0;
}
