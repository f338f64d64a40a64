#pragma once
// The texts of a run's progress and of its end, the same in vorlink-cli and on the pages:
// "24 576 байт", "0:25", "9,8 КБ/с", "12,3 КБ/с, осталось 0:41".

#include <cstdint>
#include <string>
#include <vector>

#include "comm/ProgressModel.h"
#include "core/RunJournal.h"

// Digits in groups of three with a blank between: "24 576".
std::string FormatGroupedNumber(int64_t value);
// "1 байт", "3 байта", "24 576 байт".
std::string FormatByteCount(int64_t bytes);
// "0:25", "12:05", "1:02:03".
std::string FormatDuration(int64_t seconds);
// Elapsed time rounded to the nearest second; time left rounded up, so that "0:00" never
// stands for work still to do.
std::string FormatElapsed(int64_t ms);
std::string FormatTimeLeft(int64_t ms);
// "983 Б/с", "9,8 КБ/с", "123 КБ/с", "1,2 МБ/с" (1 КБ = 1024 bytes).
std::string FormatRate(double bytesPerSecond);
// "24 576 байт, 0:25, 9,8 КБ/с": bytes, time and the mean rate of a whole transfer.
std::string FormatTransferTotals(int64_t bytes, int64_t elapsedMs);

// The rate label: "12,3 КБ/с, осталось 0:41" while the run goes ("12,3 КБ/с" while the
// time left is unknown, "0 Б/с" while nothing moves), the totals once it has finished,
// and "" while the rate is not yet known or the run moves no bytes (a format).
std::string FormatRateAndTimeLeft(const TProgressSnapshot& progress);

// One progress line: "блок 12/31  38%  Ошибок: 2  12,3 КБ/с, осталось 0:41  <message>".
// The block counter and the rate only for runs that move bytes (the rate not once the run
// has finished: the closing lines have the totals); the errors only when any.
std::string FormatProgressLine(const TProgressSnapshot& progress, const std::string& message);

// The closing lines of a run that wrote files, from its record's files and duration: one
// file gives "NBoot.bin: 24 576 байт, 0:25, 9,8 КБ/с, проверено, sha256 3f…"; several
// give a line each without time and rate ("EBoot.nb0: 4 096 байт, не проверено, sha256 …")
// and then "Всего: 28 672 байта, 0:25, 1,1 КБ/с". The digest is given whole.
std::vector<std::string> FormatClosingLines(const std::vector<TRunFile>& files, int64_t elapsedMs);
