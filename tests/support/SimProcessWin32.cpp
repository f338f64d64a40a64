// SimProcess of the cross-built tests: the simulator runs on the host, which the test
// reaches over loopback TCP at the port in VORLINK_SIM_SERVER (set by the host side,
// tests/windows/host/SimHost.cpp, which starts the test under wine). One connection for the
// whole process; each call is one request and its answer.
#include "support/SimProcess.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "support/SimWire.h"

namespace {

// Connects on the first Ask and keeps that socket for later ones. A failed Connect leaves Socket
// invalid, so the next Ask tries again.
class THostLink {
 public:
  std::vector<std::string> Ask(const std::vector<std::string>& request) {
    // Held from the first byte sent to the last one received, so that two threads cannot take each
    // other's answers. A long wait request therefore keeps other threads' calls waiting too.
    std::lock_guard<std::mutex> guard(Lock);
    if (Socket == INVALID_SOCKET) Connect();
    const std::string data = simwire::Encode(request);
    // send may take only part of the data; the loop goes on from where it stopped.
    for (size_t sent = 0; sent < data.size();) {
      int n = send(Socket, data.data() + sent, static_cast<int>(data.size() - sent), 0);
      if (n <= 0) throw std::runtime_error("the simulator's host side went away");
      sent += static_cast<size_t>(n);
    }
    std::vector<std::string> answer;
    // Message bounds and recv chunks need not agree. For an answer of length 4 made of "ok", a NUL
    // and "7", a first chunk of "4\nok" holds only two of the four bytes, so Decode returns false
    // and reading goes on.
    while (!simwire::Decode(Buffer, answer)) {
      char chunk[4096];
      int n = recv(Socket, chunk, sizeof chunk, 0);
      if (n <= 0) throw std::runtime_error("the simulator's host side went away");
      Buffer.append(chunk, static_cast<size_t>(n));
    }
    // Only "error" becomes an exception; "no" is handed back, as WaitForLine needs it for a
    // time-out.
    if (answer.at(0) == "error") throw std::runtime_error(answer.size() > 1 ? answer[1] : "vorlink-sim failed");
    return answer;
  }

 private:
  void Connect() {
    const char* port = std::getenv("VORLINK_SIM_SERVER");
    if (!port || !*port)
      throw std::runtime_error("vorlink-sim runs on the host: start the test through windows_sim_host");
    WSADATA data;
    // Winsock refuses socket calls until WSAStartup has succeeded.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (s != INVALID_SOCKET) closesocket(s);
      throw std::runtime_error(std::string("cannot reach the simulator's host side at port ") + port);
    }
    // Stored only after connect has succeeded, so Ask never sees a half-open socket.
    Socket = s;
  }

  std::mutex Lock;
  SOCKET Socket = INVALID_SOCKET;
  // Bytes received but not yet decoded; what follows a complete message stays for the next Decode.
  std::string Buffer;
};

THostLink& Host() {
  // Created at the first call and shared by all SimProcess objects, which the id in their requests
  // tells apart.
  static THostLink link;
  return link;
}

}  // namespace

std::string SimProcess::Path() { return "vorlink-sim (on the host)"; }

int SimProcess::RunToExit(const std::vector<std::string>& args, std::string* output, int timeoutMs) {
  std::vector<std::string> request{"run", std::to_string(timeoutMs)};
  request.insert(request.end(), args.begin(), args.end());
  std::vector<std::string> answer = Host().Ask(request);
  // Field 1 is the exit code and field 2 the output; at() throws if the answer is shorter.
  if (output) *output = answer.at(2);
  return std::stoi(answer.at(1));
}

SimProcess::SimProcess(std::vector<std::string> args, int readyTimeoutMs) {
  std::vector<std::string> request{"start", std::to_string(readyTimeoutMs)};
  request.insert(request.end(), args.begin(), args.end());
  // An "error" answer makes Ask throw, so a failed start leaves the constructor as
  // std::runtime_error, as on the other platform.
  id = std::stoi(Host().Ask(request).at(1));
}

SimProcess::~SimProcess() {
  // Stays empty when Ask throws. The exception is caught because one that leaves a destructor ends
  // the program.
  std::vector<std::string> answer;
  try {
    answer = Host().Ask({"end", std::to_string(id)});
  } catch (...) {
    // the host side ends the simulator when the test's connection goes
  }
  // What the host side's stop found, when this end stopped the simulator.
  if (answer.size() > 1 && !answer[1].empty()) Report(answer[1]);
}

std::string SimProcess::TempFile(const std::string& name) const {
  return Host().Ask({"temp", std::to_string(id), name}).at(1);
}

void SimProcess::ExportComDir() const { Host().Ask({"export", std::to_string(id)}); }

void SimProcess::Signal(int sig) const { Host().Ask({"signal", std::to_string(id), std::to_string(sig)}); }

bool SimProcess::WaitForLine(const std::string& prefix, int timeoutMs, std::string* line) {
  std::vector<std::string> answer = Host().Ask({"wait", std::to_string(id), prefix, std::to_string(timeoutMs)});
  // On any other answer *line is left as it was.
  if (answer[0] != "ok") return false;
  if (line) *line = answer.at(1);
  return true;
}

std::vector<std::string> SimProcess::Lines() const {
  std::vector<std::string> answer = Host().Ask({"lines", std::to_string(id)});
  // Skips the leading answer word; the fields after it are the lines.
  return {answer.begin() + 1, answer.end()};
}

int SimProcess::Stop(int timeoutMs) {
  const std::vector<std::string> answer = Host().Ask({"stop", std::to_string(id), std::to_string(timeoutMs)});
  // The text of what went wrong is an optional third field; the exit status in field 1 is returned
  // either way.
  if (answer.size() > 2 && !answer[2].empty()) {
    problem = answer[2];
    Report(problem);
  }
  return std::stoi(answer.at(1));
}
