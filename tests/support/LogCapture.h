#pragma once
// Turns the log on into a temporary file for one test and reads it back as UTF-8.

#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/Cp1251.h"
#include "core/LogFile.h"
#include "platform/Platform.h"

class TLogCapture {
 public:
  TLogCapture() {
    char path[] = "/tmp/vorlink-log-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    Path = path;
    GetLogFile().SetFileName(Path);
    GetLogFile().SetEnabled(true);
  }
  ~TLogCapture() {
    GetLogFile().SetEnabled(false);
    std::remove(Path.c_str());
  }
  std::string Text() {
    GetLogFile().Close();
    return Cp1251ToUtf8(platform::ReadWholeFile(Path));
  }
  int Count(const std::string& what) {
    std::string t = Text();
    int n = 0;
    for (size_t p = t.find(what); p != std::string::npos; p = t.find(what, p + 1)) ++n;
    return n;
  }

 private:
  std::string Path;
};
