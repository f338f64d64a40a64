#pragma once
// Small operating-system services the core needs before anything else exists.
// One implementation per system (posix/, win32/), chosen by CMake; callers never #ifdef.
// Every function here is stateless and may be called from any thread.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// Full path of the running executable.
std::string ModulePath();

// Milliseconds from a monotonic clock; wraps like the Win32 tick count.
uint32_t TickCount();

// The operating system's id of the calling thread.
uint32_t CurrentThreadId();

struct LocalDateTime {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
};
LocalDateTime Now();

// True when a regular file (not a folder) exists at the path.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Whether anything exists at the path; if so, whether it is a regular file and its size
// (without reading it).
bool FileSizeOf(const std::string& path, bool& regular, uint64_t& size);

// The user's own folder of a kind by the system's rules: on Linux $XDG_CONFIG_HOME or
// $XDG_STATE_HOME when set to an absolute path, else ~/.config or ~/.local/state. Empty on
// Windows, where the program keeps its files beside the executable, and when no home
// folder is known.
enum class UserFolderKind { Config, State };
std::string UserFolder(UserFolderKind kind);

// The calling process may create files in the folder.
bool FolderWritable(const std::string& path);

// Creates the folder and its missing parents (new ones readable by the owner only, where
// the system has such rights); an existing folder is no error. Throws on failure.
void CreateFolders(const std::string& path);

// Whole file as bytes, read straight into one buffer sized from the file's size. Only a
// regular file is read: a folder raises EOSError (the "is a directory" code), and a FIFO or
// a device is refused before it is opened, so nothing blocks and no device is touched.
// Throws Exception with the system text when the file cannot be read (EOSError with the
// "not enough memory" code when no buffer of its size can be had). progress, when given, is
// called after each piece with the bytes read so far (a reader may look at them while they
// are still in the cache; the buffer may have moved since the call before); when it returns
// false, the read stops there and the result holds what was read.
using TReadProgress = std::function<bool(const char* data, size_t available)>;
std::string ReadWholeFile(const std::string& path, const TReadProgress& progress = nullptr);

// The pieces ReadWholeFile reads: the first alone, into a buffer of its size (a reader that
// refuses the file there is spared the rest and the buffer of the whole size), then pieces
// small enough that each and the check of it fit the processor's cache together, and large
// enough that the calls cost little beside the copying.
constexpr size_t kFirstReadPiece = size_t{64} << 10;
constexpr size_t kReadPiece = size_t{256} << 10;

// Asks the system to back the large-page-aligned interior of [data, data + size) with large
// pages where it can: a big buffer filled once then takes far fewer page faults. Only a hint.
void AdviseLargePages(char* data, size_t size);

// Bytes as ReadFileBytes reads them: like a std::string's, but the buffer is not
// zero-filled before the read overwrites it (on a file in the cache that filling costs a
// fifth of the read).
class TFileBytes {
 public:
  TFileBytes() = default;
  explicit TFileBytes(std::string_view bytes) { append(bytes.data(), bytes.size()); }
  TFileBytes(TFileBytes&& other) noexcept { *this = std::move(other); }
  TFileBytes& operator=(TFileBytes&& other) noexcept {
    Bytes = std::move(other.Bytes);
    Size = std::exchange(other.Size, 0);
    Capacity = std::exchange(other.Capacity, 0);
    return *this;
  }
  const char* data() const { return Bytes.get(); }
  char* data() { return Bytes.get(); }
  size_t size() const { return Size; }
  bool empty() const { return Size == 0; }
  operator std::string_view() const { return {Bytes.get(), Size}; }
  // The bytes past the old size are not set: the reader writes them. Growing takes exactly
  // the size asked for (std::bad_alloc when it cannot be had); shrinking keeps the buffer.
  void resize(size_t size) {
    if (size > Capacity) Reserve(size);
    Size = size;
  }
  void append(const char* bytes, size_t n) {
    if (n > Capacity - Size) Reserve(std::max(Size + n, Capacity + Capacity / 2));
    if (n != 0) std::memcpy(Bytes.get() + Size, bytes, n);
    Size += n;
  }

 private:
  void Reserve(size_t capacity) {
    std::unique_ptr<char[]> bigger(new char[capacity]);
    AdviseLargePages(bigger.get(), capacity);
    if (Size != 0) std::memcpy(bigger.get(), Bytes.get(), Size);
    Bytes = std::move(bigger);
    Capacity = capacity;
  }
  std::unique_ptr<char[]> Bytes;
  size_t Size = 0;
  size_t Capacity = 0;
};

// ReadWholeFile into TFileBytes: the same checks, errors and progress calls.
TFileBytes ReadFileBytes(const std::string& path, const TReadProgress& progress = nullptr);

// Writes the bytes to a temporary file beside the target and renames it over the
// target, so a crash or a full disk never leaves a half-written file. Throws on failure.
void ReplaceFileContents(const std::string& path, const std::string& data);

// A file opened for appending, shared with readers only (the log file).
// Returns kInvalidFile when it cannot be opened; nothing here throws.
using FileHandle = intptr_t;
constexpr FileHandle kInvalidFile = -1;
FileHandle OpenForAppend(const std::string& path);
// One write call; true when all of data was written. The log ignores a short write.
bool WriteFile(FileHandle file, std::string_view data);
void CloseFile(FileHandle file);

// Value of an environment variable, empty when unset.
std::string GetEnv(const char* name);

// The separator the system uses between folder and file name ('/' or '\\').
char PathSeparator();

// Text of a system error code (errno or GetLastError), in Russian as a Russian Windows
// words it; a code the program does not expect keeps the system's own text.
std::string SystemErrorText(int code);

// The running executable's file version. Windows reads it from the version resource (all
// zeros without one); a POSIX executable carries no resource, so the numbers compiled in
// are passed through.
struct TModuleVersion {
  uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
};
TModuleVersion ModuleVersion(const TModuleVersion& compiledIn);

}  // namespace platform
