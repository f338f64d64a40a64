#include "platform/Platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/Exceptions.h"

namespace platform {

std::string ModulePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t CurrentThreadId() {
  // A thread keeps its id: one system call per thread, not one per log line.
  thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

LocalDateTime Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // localtime_r takes a lock and looks at the time zone each call; within one second
  // the broken-down time only differs in its milliseconds.
  thread_local time_t lastSecond = -1;
  thread_local tm t{};
  if (ts.tv_sec != lastSecond) {
    localtime_r(&ts.tv_sec, &t);
    lastSecond = ts.tv_sec;
  }
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
          static_cast<int>(ts.tv_nsec / 1000000)};
}

bool FileExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileSizeOf(const std::string& path, bool& regular, uint64_t& size) {
  struct stat st{};
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  regular = S_ISREG(st.st_mode);
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

std::string UserFolder(UserFolderKind kind) {
  const bool config = kind == UserFolderKind::Config;
  // A relative value is to be ignored, as if unset.
  std::string xdg = GetEnv(config ? "XDG_CONFIG_HOME" : "XDG_STATE_HOME");
  if (!xdg.empty() && xdg[0] == '/') return xdg;
  std::string home = GetEnv("HOME");
  if (home.empty()) {
    passwd entry{}, *found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &entry, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
      home = found->pw_dir;
  }
  if (home.empty() || home[0] != '/') return {};
  if (home.size() > 1 && home.back() == '/') home.pop_back();
  if (home == "/") home.clear();
  return home + (config ? "/.config" : "/.local/state");
}

bool FolderWritable(const std::string& path) {
  return DirectoryExists(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

void CreateFolders(const std::string& path) {
  if (path.empty() || DirectoryExists(path)) return;
  size_t cut = path.find_last_of('/');
  if (cut != std::string::npos && cut > 0) CreateFolders(path.substr(0, cut));
  if (mkdir(path.c_str(), 0700) != 0 && !(errno == EEXIST && DirectoryExists(path))) throw EOSError(errno);
}

namespace {

void RefuseIfNotRegular(const std::string& path, mode_t mode) {
  if (S_ISREG(mode)) return;
  if (S_ISDIR(mode)) throw EOSError(EISDIR);
  throw Exception("Файл " + path + " не является обычным файлом");
}

// ReadWholeFile into a std::string or TFileBytes, which differ only in how they grow.
template <class TBuffer>
TBuffer ReadPieces(const std::string& path, const TReadProgress& progress) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) throw EOSError(errno);
  RefuseIfNotRegular(path, st.st_mode);
  // O_NONBLOCK: should a FIFO have been put there since, the open does not wait for a writer.
  struct TFile {
    int Fd;
    ~TFile() {
      if (Fd >= 0) close(Fd);
    }
  } file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.Fd < 0 || fstat(file.Fd, &st) != 0) throw EOSError(errno);
  RefuseIfNotRegular(path, st.st_mode);
  const size_t size = static_cast<size_t>(st.st_size);
  TBuffer data;
  auto sizeTo = [&data](size_t n) {
    try {
      data.resize(n);
    } catch (const std::bad_alloc&) {
      throw EOSError(ENOMEM);
    }
  };
  sizeTo(std::min(size, kFirstReadPiece));
  size_t done = 0;
  for (;;) {
    if (done == data.size() && data.size() < size) sizeTo(size);
    // Into the buffer; past its end (the file grew since its size was taken) through a small one.
    char probe[65536];
    const bool inside = done < data.size();
    ssize_t n = read(file.Fd, inside ? data.data() + done : probe,
                     inside ? std::min(kReadPiece, data.size() - done) : sizeof probe);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOSError(errno);
    if (n == 0) break;
    if (inside)
      done += static_cast<size_t>(n);
    else
      data.append(probe, static_cast<size_t>(n)), done = data.size();
    if (progress && !progress(data.data(), done)) break;
  }
  data.resize(done);  // it may have shrunk
  return data;
}

}  // namespace

std::string ReadWholeFile(const std::string& path, const TReadProgress& progress) {
  return ReadPieces<std::string>(path, progress);
}

void AdviseLargePages(char* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
  // Only whole large pages inside the buffer: the tail stays in small pages, so no more
  // memory is taken than the buffer's own.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

TFileBytes ReadFileBytes(const std::string& path, const TReadProgress& progress) {
  return ReadPieces<TFileBytes>(path, progress);
}

void ReplaceFileContents(const std::string& path, const std::string& data) {
  std::string tmp = path + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw EOSError(errno);
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      unlink(tmp.c_str());
      throw EOSError(e);
    }
    done += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    throw EOSError(e);
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    throw EOSError(e);
  }
}

FileHandle OpenForAppend(const std::string& path) {
  if (path.empty()) return kInvalidFile;
  // O_APPEND puts every write at the end, wherever the offset stands.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return fd < 0 ? kInvalidFile : fd;
}

bool WriteFile(FileHandle file, std::string_view data) {
  if (file == kInvalidFile) return false;
  ssize_t n = write(static_cast<int>(file), data.data(), data.size());
  return n >= 0 && static_cast<size_t>(n) == data.size();
}

void CloseFile(FileHandle file) {
  if (file != kInvalidFile) close(static_cast<int>(file));
}

std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

char PathSeparator() { return '/'; }

namespace {

// The errors the program meets, in the words a Russian Windows uses for its nearest code
// (without the closing full stop, as the Win32 side gives them), so that a message reads
// the same on both systems.
struct TErrorText {
  int Code;
  const char* Text;
};
constexpr TErrorText kErrorTexts[] = {
    {EPERM, "Операция не разрешена"},
    {ENOENT, "Не удается найти указанный файл"},
    {EINTR, "Операция прервана"},
    {EIO, "Запрос не был выполнен из-за ошибки ввода/вывода на устройстве"},
    {ENXIO, "Устройство не готово"},
    {EBADF, "Неверный дескриптор"},
    {EAGAIN, "Ресурс временно недоступен"},
    {ENOMEM, "Недостаточно памяти для обработки команды"},
    {EACCES, "Отказано в доступе"},
    {EBUSY, "Запрошенный ресурс занят"},
    {EEXIST, "Файл существует"},
    {ENODEV, "Системе не удается найти указанное устройство"},
    {ENOTDIR, "Неверно задано имя папки"},
    {EISDIR, "Указанный путь является папкой, а не файлом"},
    {EINVAL, "Параметр задан неверно"},
    {EMFILE, "Системе не удается открыть файл"},
    {ENOTTY, "Запрос не поддерживается"},
    {ENOSPC, "Недостаточно места на диске"},
    {EROFS, "Носитель защищен от записи"},
    {EPIPE, "Канал был закрыт"},
    {ENAMETOOLONG, "Имя файла или расширение имеет слишком большую длину"},
    {ELOOP, "Не удается найти указанный файл: слишком много символических ссылок"},
    {EADDRINUSE, "Обычно разрешается только одно использование адреса сокета (протокол/сетевой адрес/порт)"},
    {EADDRNOTAVAIL, "Требуемый адрес для своего контекста неверен"},
    {ENETUNREACH, "Сделана попытка выполнить операцию на сокете при отключенной сети"},
    {ECONNRESET, "Удаленный хост принудительно разорвал существующее подключение"},
    {ETIMEDOUT, "Превышен таймаут ожидания"},
    {ECONNREFUSED, "Подключение не установлено, т.к. конечный компьютер отверг запрос на подключение"},
    {EHOSTUNREACH, "Сделана попытка выполнить операцию на сокете для недоступного хоста"},
};

}  // namespace

std::string SystemErrorText(int code) {
  for (const TErrorText& e : kErrorTexts)
    if (e.Code == code) return e.Text;
  char buf[256];
  // GNU strerror_r returns the text pointer.
  return std::string(strerror_r(code, buf, sizeof buf));
}

TModuleVersion ModuleVersion(const TModuleVersion& compiledIn) { return compiledIn; }

}  // namespace platform
