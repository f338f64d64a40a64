/*
 * Turns numbers and progress snapshots into Russian display text, without keeping any state. Small
 * formatters for counts, durations and rates feed the transfer totals, and those feed the rate
 * label, the progress line and the closing lines. An empty string from a part means it has nothing
 * to show, and the progress line then leaves it out.
 */
#include "comm/ProgressText.h"

#include <cmath>

#include "core/Format.h"

std::string FormatGroupedNumber(int64_t value) {
  const bool negative = value < 0;
  std::string digits = std::to_string(value);
  // The minus is taken off before grouping, or -123 would come out as "- 123".
  if (negative) digits.erase(0, 1);
  std::string text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A blank goes in wherever a multiple of three digits is left: in 24576 that is at index 2,
    // giving "24 576".
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ' ';
    text += digits[i];
  }
  return negative ? "-" + text : text;
}

std::string FormatByteCount(int64_t bytes) {
  const int64_t n = bytes < 0 ? -bytes : bytes;
  const int64_t last = n % 10, lastTwo = n % 100;
  const char* word = "байт";
  // Endings 2 to 4 take this form except 12 to 14: 22 and 103 do, 12 and 113 keep "байт".
  if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14)) word = "байта";
  return FormatGroupedNumber(bytes) + " " + word;
}

std::string FormatDuration(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h > 0) return Format("%lld:%02lld:%02lld", static_cast<long long>(h), static_cast<long long>(m),
                           static_cast<long long>(s));
  return Format("%lld:%02lld", static_cast<long long>(m), static_cast<long long>(s));
}

// 1499 ms shows as 0:01 and 1500 ms as 0:02.
std::string FormatElapsed(int64_t ms) { return FormatDuration((ms + 500) / 1000); }

// A single millisecond left already shows as 0:01.
std::string FormatTimeLeft(int64_t ms) { return FormatDuration((ms + 999) / 1000); }

namespace {

// One decimal below 100, with the comma of Russian texts; none from 100 on.
std::string Decimal(double value) {
  // From 99.95 on, one decimal would round up to "100,0", so the decimal is dropped there.
  if (value >= 99.95) return Format("%.0f", value);
  std::string text = Format("%.1f", value);
  for (char& c : text)
    if (c == '.') c = ',';
  return text;
}

}  // namespace

std::string FormatRate(double bytesPerSecond) {
  // Written as a negation so that NaN also ends up here.
  if (!(bytesPerSecond > 0)) return "0 Б/с";
  // 999.5 would print as "1000", so it moves to the next unit and reads "1,0 КБ/с".
  if (bytesPerSecond < 999.5) return Format("%.0f Б/с", bytesPerSecond);
  const double kb = bytesPerSecond / 1024;
  if (kb < 999.95) return Decimal(kb) + " КБ/с";
  return Decimal(kb / 1024) + " МБ/с";
}

std::string FormatTransferTotals(int64_t bytes, int64_t elapsedMs) {
  std::string text = FormatByteCount(bytes) + ", " + FormatElapsed(elapsedMs);
  // No rate without elapsed time, which would divide by zero. 10240 bytes in 2000 ms is 5120 per
  // second, "5,0 КБ/с".
  if (elapsedMs > 0) text += ", " + FormatRate(static_cast<double>(bytes) * 1000.0 / static_cast<double>(elapsedMs));
  return text;
}

std::string FormatRateAndTimeLeft(const TProgressSnapshot& progress) {
  if (progress.TotalBytes <= 0) return "";
  if (progress.Finished) return FormatTransferTotals(progress.Bytes, progress.ElapsedMs);
  if (progress.BytesPerSecond < 0) return "";
  std::string text = FormatRate(progress.BytesPerSecond);
  // At a rate of zero the time left is omitted even when the snapshot has one.
  if (progress.TimeLeftMs >= 0 && progress.BytesPerSecond > 0) text += ", осталось " + FormatTimeLeft(progress.TimeLeftMs);
  return text;
}

std::string FormatProgressLine(const TProgressSnapshot& progress, const std::string& message) {
  std::string line;
  auto add = [&line](const std::string& part) {
    if (part.empty()) return;
    if (!line.empty()) line += "  ";
    line += part;
  };
  const bool transfer = progress.TotalBytes > 0;
  if (transfer) add(Format("блок %d/%d", progress.Blocks, progress.TotalBlocks));
  add(Format("%d%%", progress.Percent));
  if (progress.Errors > 0) add(Format("Ошибок: %d", progress.Errors));
  // At the end the closing lines give the totals.
  if (!progress.Finished) add(FormatRateAndTimeLeft(progress));
  add(message);
  return line;
}

std::vector<std::string> FormatClosingLines(const std::vector<TRunFile>& files, int64_t elapsedMs) {
  auto fileLine = [](const TRunFile& file, const std::string& totals) {
    std::string line = file.Name + ": " + (totals.empty() ? FormatByteCount(file.Bytes) : totals);
    line += file.Verified ? ", проверено" : ", не проверено";
    if (!file.Sha256.empty()) line += ", sha256 " + file.Sha256;
    return line;
  };
  std::vector<std::string> lines;
  if (files.size() == 1) {
    lines.push_back(fileLine(files[0], FormatTransferTotals(files[0].Bytes < 0 ? 0 : files[0].Bytes, elapsedMs)));
    return lines;
  }
  int64_t total = 0;
  for (const TRunFile& file : files) {
    lines.push_back(fileLine(file, ""));
    // A negative size adds nothing to the total.
    if (file.Bytes > 0) total += file.Bytes;
  }
  if (!files.empty()) lines.push_back("Всего: " + FormatTransferTotals(total, elapsedMs));
  return lines;
}
