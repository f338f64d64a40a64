#pragma once
// One string behind a lock: one thread writes a status text while another reads it.

#include <mutex>
#include <string>

class TThreadString {
 public:
  void Lock() { CriticalSection.lock(); }
  void Unlock() { CriticalSection.unlock(); }
  std::string GetText() {
    std::lock_guard lock(CriticalSection);
    return Text;
  }
  void SetText(const std::string& value) {
    std::lock_guard lock(CriticalSection);
    Text = value;
  }

 private:
  std::string Text;
  std::mutex CriticalSection;
};
