#pragma once
// A scripted peer on the master side of a pty: it cuts the host's command frames out of the
// byte stream and sends whatever the script returns for each (nothing = silence).
// Answers are built here by hand, apart from the program's codec.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/PtyFixture.h"

namespace testpty {

inline std::string AnswerFrame(uint8_t frameNumber, uint8_t command, uint8_t result,
                               const std::string& data) {
  std::string body;
  body += static_cast<char>(frameNumber);
  body += '\0';
  body += static_cast<char>(data.size() + 2);
  body += static_cast<char>(command);
  body += static_cast<char>(result);
  body += data;
  uint8_t x = 0;
  unsigned sum = 0;
  for (char c : body) {
    x ^= static_cast<uint8_t>(c);
    sum += static_cast<uint8_t>(c);
  }
  return "\x02" + body + static_cast<char>(x) + static_cast<char>(sum & 0xFF) +
         static_cast<char>((sum >> 8) & 0xFF);
}

// The answer a well-behaved device gives to frame: same frame number and command, result 0.
inline std::string OkAnswer(const std::string& frame, const std::string& data = "") {
  return AnswerFrame(static_cast<uint8_t>(frame[1]), static_cast<uint8_t>(frame[4]), 0, data);
}

class TScriptedDevice {
 public:
  // index counts the frames received, from 0.
  using TScript = std::function<std::string(const std::string& frame, int index)>;

  TScriptedDevice(TPty& pty, TScript script) : Pty(pty), Script(std::move(script)) {
    Thread = std::thread([this] { Run(); });
  }
  ~TScriptedDevice() {
    Stop = true;
    Thread.join();
  }

  std::vector<std::string> Frames() {
    std::lock_guard lock(Lock);
    return Received;
  }

 private:
  void Run() {
    std::string buffer;
    while (!Stop) {
      std::string chunk = Pty.Master >= 0 ? Pty.Receive(4096, 10) : std::string();
      if (chunk.empty()) {
        if (Pty.Master < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      buffer += chunk;
      for (;;) {
        size_t stx = buffer.find('\x02');
        if (stx == std::string::npos) {
          buffer.clear();
          break;
        }
        buffer.erase(0, stx);
        if (buffer.size() < 4) break;
        size_t length = static_cast<uint8_t>(buffer[3]) + 7u;
        if (buffer.size() < length) break;
        std::string frame = buffer.substr(0, length);
        buffer.erase(0, length);
        int index;
        {
          std::lock_guard lock(Lock);
          index = static_cast<int>(Received.size());
          Received.push_back(frame);
        }
        std::string reply = Script(frame, index);
        if (!reply.empty() && Pty.Master >= 0) Pty.Send(reply);
      }
    }
  }

  TPty& Pty;
  TScript Script;
  std::atomic<bool> Stop{false};
  std::mutex Lock;
  std::vector<std::string> Received;
  std::thread Thread;
};

}  // namespace testpty
