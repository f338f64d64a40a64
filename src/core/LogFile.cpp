/*
 * Formats log lines as CP1251 bytes and appends them to a file that is opened lazily. WriteLine,
 * Error and Debug pass their parts to WriteLineOf, which builds the whole line without the lock
 * and hands it to WriteBytes; that one takes the lock, checks the switch again, opens the file if
 * needed and writes once. Changing the switch or the name closes the file, so the next write
 * reopens it under the current settings. Some methods call others that lock while holding the lock
 * themselves, which is why the mutex has to be recursive.
 */
#include "core/LogFile.h"

#include "core/Cp1251.h"

TLogFile::~TLogFile() { Close(); }

void TLogFile::Open() {
  std::lock_guard lock(Section);
  if (Handle == platform::kInvalidFile) Handle = platform::OpenForAppend(FileName);
}

void TLogFile::Close() {
  std::lock_guard lock(Section);
  if (Handle != platform::kInvalidFile) {
    platform::CloseFile(Handle);
    Handle = platform::kInvalidFile;
  }
}

bool TLogFile::IsOpen() {
  std::lock_guard lock(Section);
  return Handle != platform::kInvalidFile;
}

void TLogFile::SetEnabled(bool value) {
  std::lock_guard lock(Section);
  if (value == Enabled) return;
  Enabled = value;
  Close();
}

void TLogFile::SetFileName(const std::string& value) {
  std::lock_guard lock(Section);
  if (value == FileName) return;
  Close();
  FileName = value;
}

bool TLogFile::GetEnabled() {
  std::lock_guard lock(Section);
  return Enabled;
}

std::string TLogFile::GetFileName() {
  std::lock_guard lock(Section);
  return FileName;
}

void TLogFile::WriteBytes(std::string_view bytes) {
  std::lock_guard lock(Section);
  if (!Enabled) return;
  // If opening fails the handle stays invalid: these bytes are dropped and the next write tries
  // again.
  if (Handle == platform::kInvalidFile) Open();
  if (Handle != platform::kInvalidFile) platform::WriteFile(Handle, bytes);
}

void TLogFile::Write(const std::string& text) { WriteBytes(Utf8ToCp1251(text)); }

namespace {

// "[dd.mm.yyyy hh:mm:ss.mmm] [tttttttt] " and CR LF with every number at its widest (ten
// digits): eight numbers, twelve other characters.
constexpr size_t kFrameSize = 8 * 10 + 12;

// value in decimal, zero-padded to at least `digits` digits ("%.*u").
char* PutDecimal(char* out, uint32_t value, int digits) {
  // Ten digits hold the largest uint32_t, 4294967295.
  char reversed[10];
  int n = 0;
  // The body runs at least once so that 0 yields a digit. Digits come out lowest first and are
  // reversed below: 7 with digits 2 gives 07, while 1234 with digits 3 is not cut and gives 1234.
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = digits - n; pad > 0; --pad) *out++ = '0';
  while (n > 0) *out++ = reversed[--n];
  return out;
}

char* PutField(char* out, int value, int digits, char after) {
  out = PutDecimal(out, static_cast<uint32_t>(value), digits);
  *out++ = after;
  return out;
}

}  // namespace

size_t TLogFile::LineSize(std::initializer_list<std::string_view> parts) {
  size_t size = kFrameSize;
  for (std::string_view part : parts) size += part.size();
  return size;
}

char* TLogFile::FormatLine(char* p, const platform::LocalDateTime& t, uint32_t threadId,
                           std::initializer_list<std::string_view> parts) {
  // By hand: printf's formats cost more than the write of the line.
  *p++ = '[';
  p = PutField(p, t.Day, 2, '.');
  p = PutField(p, t.Month, 2, '.');
  p = PutField(p, t.Year, 4, ' ');
  p = PutField(p, t.Hour, 2, ':');
  p = PutField(p, t.Minute, 2, ':');
  p = PutField(p, t.Second, 2, '.');
  p = PutField(p, t.Millisecond, 3, ']');
  *p++ = ' ';
  *p++ = '[';
  p = PutDecimal(p, threadId, 8);
  *p++ = ']';
  *p++ = ' ';
  for (std::string_view part : parts) p = Utf8ToCp1251(part, p);
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

std::string TLogFile::FormatLine(const platform::LocalDateTime& t, uint32_t threadId,
                                 std::initializer_list<std::string_view> parts) {
  std::string line(LineSize(parts), '\0');
  // The string starts at LineSize; the end pointer gives the real length, and the unused tail is
  // cut.
  line.resize(static_cast<size_t>(FormatLine(line.data(), t, threadId, parts) - line.data()));
  return line;
}

void TLogFile::WriteLineOf(std::initializer_list<std::string_view> parts) {
  // Cheap exit before the time stamp is built: logging is off by default.
  if (!Enabled.load(std::memory_order_relaxed)) return;
  // The line in one buffer, on the stack unless it is long.
  char small[512];
  // Declared out here because line may point into it until WriteBytes returns.
  std::string large;
  const size_t size = LineSize(parts);
  char* line = small;
  if (size > sizeof small) {
    large.resize(size);
    line = large.data();
  }
  // Stamped before the lock is taken, so lines of two threads can land in the file slightly out of
  // time order.
  char* end = FormatLine(line, platform::Now(), platform::CurrentThreadId(), parts);
  WriteBytes(std::string_view(line, static_cast<size_t>(end - line)));
}

void TLogFile::WriteLine(const std::string& text) { WriteLineOf({text}); }
void TLogFile::Error(const std::string& text) { WriteLineOf({kErrorMark, text}); }
void TLogFile::Debug(const std::string& text) { WriteLineOf({kDebugMark, text}); }

TLogFile& GetLogFile() {
  // C++ creates a local static once even when several threads make the first call together.
  static TLogFile instance;
  return instance;
}
