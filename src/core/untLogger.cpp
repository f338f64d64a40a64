/*
 * Both methods hand the log file one line in pieces: mark, logger name, text and, for a given
 * exception, its what().
 */
#include "core/untLogger.h"

#include "core/LogFile.h"

void TLogger::Debug(const std::string& text) const {
  GetLogFile().WriteLineOf({TLogFile::kDebugMark, Name, " ", text});
}

void TLogger::Error(const std::string& text, const std::exception* error) const {
  if (error)
    GetLogFile().WriteLineOf({TLogFile::kErrorMark, Name, " ", text, " (", error->what(), ")"});
  else
    GetLogFile().WriteLineOf({TLogFile::kErrorMark, Name, " ", text});
}
