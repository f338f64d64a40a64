// windows_sim_host WINE_RUN PREFIX PROGRAM [ARGUMENTS...]
// Runs a cross-built test program under wine (WINE_RUN PREFIX PROGRAM ...) and plays
// vorlink-sim for it: the program's SimProcess (tests/support/SimProcessWin32.cpp) asks
// over loopback TCP, at the port this driver puts in VORLINK_SIM_SERVER, and the
// simulators run here on pseudo-terminals. Exporting a simulator's ports maps them into the
// prefix as listed COM links (SERIALCOMM), as on a PC with those ports and no others.
// Windows paths in the arguments (X:\... or X:/..., whole or after '=') become the host's
// paths through the prefix's drive links. Exits with the program's exit code; the
// simulators still running then are stopped. The windows preset's ctest runs the GUI tests
// through it (CROSSCOMPILING_EMULATOR), test discovery included.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Wine.h"
#include "support/SimProcess.h"
#include "support/SimWire.h"

namespace {

namespace fs = std::filesystem;

// X:\rest or X:/rest: the folder the prefix's drive link X: leads to, then rest.
std::string HostPath(const std::string& path) {
  if (path.size() < 3 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' ||
      (path[2] != '\\' && path[2] != '/'))
    return path;
  const std::string drive(1, static_cast<char>(std::tolower(static_cast<unsigned char>(path[0]))));
  std::error_code error;
  fs::path root = fs::canonical(fs::path(wine::Env("VORLINK_WINEPREFIX")) / "dosdevices" / (drive + ":"), error);
  if (error) return path;
  std::string rest = path.substr(3);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return (root / rest).lexically_normal().string();
}

std::string HostArgument(const std::string& arg) {
  if (arg.size() >= 3 && arg[1] == ':') return HostPath(arg);
  const size_t equals = arg.find('=');
  if (equals == std::string::npos) return arg;
  return arg.substr(0, equals + 1) + HostPath(arg.substr(equals + 1));
}

std::vector<std::string> HostArguments(std::vector<std::string>::const_iterator from,
                                       std::vector<std::string>::const_iterator to) {
  std::vector<std::string> args;
  for (auto i = from; i != to; ++i) args.push_back(HostArgument(*i));
  return args;
}

// The COM numbers of a simulator's folder (its links COM<n>).
std::vector<int> Ports(const SimProcess& sim) {
  std::vector<int> ports;
  for (const auto& entry : fs::directory_iterator(sim.ComDir())) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 3 && name.compare(0, 3, "COM") == 0 && name.find_first_not_of("0123456789", 3) == std::string::npos)
      ports.push_back(std::stoi(name.substr(3)));
  }
  return ports;
}

struct TSim {
  std::unique_ptr<SimProcess> Process;
  std::optional<wine::TComLinks> Links;
};

// One test program's connection: its simulators live as long as it does.
class TSession {
 public:
  std::vector<std::string> Answer(const std::vector<std::string>& request) {
    const std::string& what = request.at(0);
    if (what == "run") {
      std::string output;
      int code = SimProcess::RunToExit(HostArguments(request.begin() + 2, request.end()), &output,
                                       std::stoi(request.at(1)));
      return {"ok", std::to_string(code), output};
    }
    if (what == "start") {
      auto sim = std::make_unique<TSim>();
      sim->Process = std::make_unique<SimProcess>(HostArguments(request.begin() + 2, request.end()),
                                                  std::stoi(request.at(1)));
      Sims[++LastId] = std::move(sim);
      return {"ok", std::to_string(LastId)};
    }
    TSim& sim = *Sims.at(std::stoi(request.at(1)));
    if (what == "export") {
      sim.Links.reset();
      sim.Links.emplace(*sim.Process, Ports(*sim.Process), true);
      return {"ok"};
    }
    if (what == "temp") return {"ok", wine::WindowsPath(sim.Process->TempFile(request.at(2)))};
    if (what == "signal") {
      sim.Process->Signal(std::stoi(request.at(2)));
      return {"ok"};
    }
    if (what == "wait") {
      std::string line;
      if (!sim.Process->WaitForLine(request.at(2), std::stoi(request.at(3)), &line)) return {"no"};
      return {"ok", line};
    }
    if (what == "lines") {
      std::vector<std::string> answer{"ok"};
      for (const std::string& line : sim.Process->Lines()) answer.push_back(line);
      return answer;
    }
    // Both answer what the stop found wrong with the simulator's end (SimProcess::Problem),
    // for the test to fail by, when this request did the stop.
    if (what == "stop" || what == "end") {
      // The links go first: the pty slaves they lead to vanish with the simulator.
      sim.Links.reset();
      const int code = sim.Process->Stop(what == "stop" ? std::stoi(request.at(2)) : 5000);
      const std::string problem = code == -1 ? "" : sim.Process->Problem();
      if (what == "end") {
        Sims.erase(std::stoi(request.at(1)));
        return {"ok", problem};
      }
      return {"ok", std::to_string(code), problem};
    }
    return {"error", "unknown request " + what};
  }

 private:
  std::map<int, std::unique_ptr<TSim>> Sims;
  int LastId = 0;
};

bool SendAll(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void Serve(int client) {
  TSession session;
  std::string buffer;
  std::vector<std::string> request;
  for (;;) {
    while (simwire::Decode(buffer, request)) {
      std::vector<std::string> answer;
      try {
        answer = session.Answer(request);
      } catch (const std::exception& e) {
        answer = {"error", e.what()};
      }
      if (!SendAll(client, simwire::Encode(answer))) return;
    }
    char chunk[4096];
    ssize_t n = recv(client, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

pid_t child = -1;

void Forward(int sig) {
  if (child > 0) kill(child, sig);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: windows_sim_host WINE_RUN PREFIX PROGRAM [ARGUMENTS...]\n";
    return 2;
  }
  setenv("VORLINK_WINE_RUN", argv[1], 1);
  setenv("VORLINK_WINEPREFIX", argv[2], 1);

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 4) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::cerr << "windows_sim_host: no loopback socket: " << std::strerror(errno) << "\n";
    return 2;
  }
  setenv("VORLINK_SIM_SERVER", std::to_string(ntohs(address.sin_port)).c_str(), 1);

  child = fork();
  if (child == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, Forward);

  // Connections one after the other, until the program has ended.
  std::atomic<bool> done{false};
  std::thread server([&] {
    while (!done) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      Serve(client);
      close(client);
    }
  });
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  done = true;
  // A program that ended with its connection open leaves Serve waiting for it: the
  // connection closed with the program, so recv returns.
  server.join();
  close(listener);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
