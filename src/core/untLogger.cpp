#include "core/untLogger.h"

#include "core/LogFile.h"

void TLogger::Debug(const std::string& text) const { GetLogFile().Debug(Name + " " + text); }

void TLogger::Error(const std::string& text, const std::exception* error) const {
  if (error)
    GetLogFile().Error(Name + " " + text + " (" + error->what() + ")");
  else
    GetLogFile().Error(Name + " " + text);
}
