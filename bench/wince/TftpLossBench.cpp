// What a lost data packet costs, through a veth pair between two network namespaces of
// the bench's own with an nftables drop of every Nth data packet (root only):
// - our TTrivialFTP against tftpd-hpa, beside the atftp client (and, with --all, the
//   tftp-hpa client) against the same server: 1 MiB, the same drops;
// - the whole update by vorlink-cli against vorlink-sim in the other namespace, timed by the
//   simulator from the write request to the end of the image.
// Time per loss = (time with loss - median time without) / packets dropped, per repeat.
// Goals: at most 0.1 s per loss for ours, at least 10x less than atftp.
// Run: bench_wince_tftp_loss [repeats (3)] [--all]
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "BenchStats.h"
#include "comm/TaskState.h"
#include "e2e/wince/LossyLink.h"
#include "e2e/wince/SimInNamespace.h"
#include "integration/wince/CliProcess.h"
#include "integration/wince/TftpdHpa.h"
#include "platform/Platform.h"

namespace {

using bench::Clock;
using bench::Seconds;

constexpr int kDropEvery = 100;

struct TClient {
  const char* Name;
  std::function<double(int repeat)> Run;  // seconds, or kFailed
  std::vector<double> Clean{}, Lossy{}, PerLoss{};
  std::vector<long> Drops{};
};

// A client program run inside the PC's namespace: seconds, or kFailed.
double RunIn(const TNetNamespace& ns, const std::vector<std::string>& argv) {
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!ns.Enter()) _exit(126);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double s = Seconds(Clock::now() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : bench::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  int repeats = 3;
  bool all = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0) all = true;
    else repeats = std::max(1, std::atoi(argv[i]));
  }
  std::string reason;
  if (!TLossyLink::CanCreate(reason)) {
    std::printf("skipped: %s\n", reason.c_str());
    return 0;
  }
  TLossyLink link(0, "bench");
  if (!link.IsOk()) {
    std::printf("skipped: the namespaces could not be made\n");
    return 0;
  }
  std::unique_ptr<TTftpdHpa> server;
  link.Term.Run([&] { server = std::make_unique<TTftpdHpa>(TLossyLink::kTermAddress, 69); });
  if (!server->Available()) {
    std::printf("skipped: %s\n", server->Reason.c_str());
    return 0;
  }
  std::string image(1u << 20, '\0');
  std::mt19937 rng(3);
  for (char& c : image) c = static_cast<char>(rng());
  const std::string source = "/tmp/vorlink-bench-loss-" + std::to_string(getpid());
  std::ofstream(source, std::ios::binary) << image;
  auto received = [&](const std::string& name, double s) {
    server->WaitTransfersEnded(10000);
    bool same = platform::ReadWholeFile(server->FilePath(name)) == image;
    std::filesystem::remove(server->FilePath(name));
    return same ? s : bench::kFailed;
  };
  const std::string host = TLossyLink::kTermAddress;

  std::vector<TClient> clients;
  clients.push_back({"TTrivialFTP (ours)", [&](int) {
                       TTaskState state;
                       TTrivialFTP ftp(state);
                       server->Aim(ftp);
                       double s = bench::kFailed;
                       link.Pc.Run([&] {
                         std::istringstream stream(image);
                         auto start = Clock::now();
                         try {
                           ftp.SendFile(stream, server->RequestName("ours.bin"));
                           s = Seconds(Clock::now() - start);
                         } catch (const std::exception& e) {
                           std::printf("  ours failed: %s\n", e.what());
                         }
                       });
                       return received("ours.bin", s);
                     }});
  if (std::system("command -v atftp >/dev/null 2>&1") == 0)
    clients.push_back({"atftp", [&](int) {
                         return received("atftp.bin", RunIn(link.Pc, {"atftp", "--put", "-l", source, "-r",
                                                                      server->RequestName("atftp.bin"), host, "69"}));
                       }});
  else
    std::printf("atftp not installed (scripts/deps installs it)\n");
  if (all)
    clients.push_back({"tftp-hpa", [&](int) {
                         return received("hpa.bin", RunIn(link.Pc, {"tftp", "-m", "octet", host, "69", "-c", "put",
                                                                    source, server->RequestName("hpa.bin")}));
                       }});

  // The whole update against the simulator, by the command-line program.
  std::unique_ptr<SimProcess> sim;
  std::string images, home;
  auto update = [&](int) {
    TCliProcess cli({"wince", "--port", "5", "--model", "7", "--serial", "4660", "--ip", host, "--mask",
                     "255.255.255.0", "--format", "none", "--folder", images, "--menu-wait", "10000"},
                    {{"VORLINK_HOME", home}, {"VORLINK_COM_DIR", sim->ComDir()}}, link.Pc.Name);
    int code = cli.Wait(300000);
    std::string line;
    bool ok = code == 0 && sim->WaitForLine("IMAGE ", 5000, &line) && line.rfind("IMAGE OK ", 0) == 0;
    size_t ms = line.find(" ms=");
    return ok && ms != std::string::npos ? std::atof(line.c_str() + ms + 4) / 1000 : bench::kFailed;
  };
  sim = StartSimIn(link.Term, {"--eboot", "5", "--udp-host", TLossyLink::kPcAddress, "--bind", host, "--bootme-port",
                               "980", "--tftp-port", "980", "--mac", "02-00-5C-4A-00-01", "--model", "7",
                               "--boot-delay", "1"});
  if (sim) {
    images = sim->TempFile("images");
    home = sim->TempFile("home");
    std::filesystem::create_directories(home);
    std::string out;
    SimProcess::MakeImages(images, &out);
    clients.push_back({"vorlink-cli -> vorlink-sim (384 KiB)", update});
  } else {
    std::printf("vorlink-sim did not start in the namespace: its row is left out\n");
  }

  // Clean and lossy runs of every client in turn within each repeat.
  for (int r = 0; r < repeats; ++r) {
    for (TClient& c : clients) {
      link.SetLoss(0);
      c.Clean.push_back(c.Run(r));
      link.SetLoss(kDropEvery);
      c.Lossy.push_back(c.Run(r));
      c.Drops.push_back(link.Counter("dropped"));
      std::fflush(stdout);
    }
  }
  std::printf("every %dth data packet dropped, %d repeats; median (min-max):\n", kDropEvery, repeats);
  double ours = 0;
  for (TClient& c : clients) {
    const double clean = bench::Median(bench::Valid(c.Clean).empty() ? std::vector<double>{0} : bench::Valid(c.Clean));
    for (size_t i = 0; i < c.Lossy.size(); ++i)
      c.PerLoss.push_back(c.Lossy[i] > 0 && c.Drops[i] > 0 ? (c.Lossy[i] - clean) / c.Drops[i] : bench::kFailed);
    std::printf("  %-50s clean %s s, lossy %s s, drops %ld, per loss %s s\n", c.Name, bench::Spread(c.Clean, "%.3f").c_str(),
                bench::Spread(c.Lossy, "%.3f").c_str(), c.Drops.empty() ? 0L : c.Drops.back(),
                bench::Spread(c.PerLoss, "%.4f").c_str());
    size_t bad = c.Clean.size() + c.Lossy.size() - bench::Valid(c.Clean).size() - bench::Valid(c.Lossy).size();
    if (bad) std::printf("    %zu runs failed (transfer or file compare) and are left out\n", bad);
    if (c.Name == clients.front().Name) ours = bench::Median(bench::Valid(c.PerLoss));
    else if (std::strcmp(c.Name, "atftp") == 0 && ours > 0)
      std::printf("    atftp / ours per loss: %s\n", bench::Spread(bench::Ratios(c.PerLoss, clients.front().PerLoss), "%.1f").c_str());
  }
  std::filesystem::remove(source);
  return 0;
}
