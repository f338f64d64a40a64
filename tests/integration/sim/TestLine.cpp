/*
 * Acts as the host on a serial line: TestLine moves raw bytes with a time limit, and the free
 * functions build command frames and take answers apart. Read does the waiting for ReadFor,
 * ReadUntil and ReadAnswer, which turn their limit into one deadline on the steady clock and pass
 * on what is left of it. Exchange writes a frame and returns the next answer without comparing
 * frame numbers or check sums; that is left to the caller.
 */
#include "TestLine.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// termios takes these constants and not plain numbers; a rate outside the list throws before the
// port's settings are changed.
speed_t Speed(int baud) {
  switch (baud) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
  }
  throw std::invalid_argument("unsupported baud");
}

// Cut off at 0 because poll takes a negative time-out as waiting without end.
int Remaining(Clock::time_point end) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

TestLine::TestLine(const std::string& path, int baud) {
  fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  SetBaud(baud);
}

TestLine::~TestLine() {
  if (fd >= 0) close(fd);
}

void TestLine::SetBaud(int baud) {
  termios t{};
  tcgetattr(fd, &t);
  // Raw mode turns off echo, line editing and character translation, which would corrupt binary
  // frames.
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&t, Speed(baud));
  cfsetospeed(&t, Speed(baud));
  // TCSANOW applies the speed at once, without waiting for output still queued, so a caller
  // switching speed should have its answer first.
  if (tcsetattr(fd, TCSANOW, &t) != 0) throw std::runtime_error("tcsetattr failed");
}

// Returns when the kernel has taken the bytes, not when the other end has read them. A full buffer
// is retried every millisecond with no time limit.
void TestLine::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EAGAIN) {
        usleep(1000);
        continue;
      }
      throw std::runtime_error(std::string("write: ") + std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
}

// The result may be shorter than count: a time-out, a hangup or a read error ends the wait and
// returns what has come so far.
std::string TestLine::Read(size_t count, int timeoutMs) {
  std::string out;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (out.size() < count) {
    pollfd p{fd, POLLIN, 0};
    int left = Remaining(end);
    if (poll(&p, 1, left) <= 0) break;
    if (p.revents & (POLLHUP | POLLERR)) break;
    char buffer[4096];
    // Asking for no more than is missing leaves the bytes of a following frame in the port for the
    // next call.
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - out.size()));
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) continue;
      break;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

// Lasts the full time even after a hangup, when Read returns at once and the loop goes round
// again.
std::string TestLine::ReadFor(int ms) {
  std::string out;
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Remaining(end) > 0) out += Read(1 << 20, Remaining(end));
  return out;
}

bool TestLine::ReadUntil(const std::string& text, int timeoutMs, std::string* seen) {
  std::string out;
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool found = false;
  // The whole text so far is searched each time, so a match split over two reads is found. The
  // slices of at most 20 ms limit how late it is noticed, as Read otherwise waits for its full
  // count.
  while (!(found = out.find(text) != std::string::npos) && Remaining(end) > 0) {
    std::string got = Read(4096, std::min(Remaining(end), 20));
    out += got;
  }
  if (seen) *seen = out;
  return found;
}

// LEN is a single byte, so data can hold at most 255 bytes. Both checks cover the frame number,
// the 0, LEN and the data, but not the STX.
std::string CommandFrame(uint8_t frameNumber, const std::string& data) {
  std::string body;
  body += static_cast<char>(frameNumber);
  body += '\0';
  body += static_cast<char>(data.size());
  body += data;
  uint8_t x = 0;
  uint16_t sum = 0;
  for (unsigned char c : body) {
    x ^= c;
    sum = static_cast<uint16_t>(sum + c);
  }
  return std::string(1, '\x02') + body + static_cast<char>(x) + static_cast<char>(sum & 0xFF) +
         static_cast<char>(sum >> 8);
}

std::optional<Answer> ReadAnswer(TestLine& line, int timeoutMs) {
  auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Answer a;
  for (;;) {
    std::string b = line.Read(1, Remaining(end));
    if (b.empty()) return std::nullopt;
    if (b[0] == '\x02') break;
    a.Skipped += b;
  }
  // The extra 50 ms let a frame finish whose STX came just before the deadline.
  std::string header = line.Read(3, Remaining(end) + 50);
  if (header.size() < 3) return std::nullopt;
  size_t len = static_cast<unsigned char>(header[2]);
  // LEN counts the data; the 3 are CRC1 and the two bytes of CRC2.
  std::string rest = line.Read(len + 3, Remaining(end) + 50);
  if (rest.size() < len + 3) return std::nullopt;
  a.Raw = "\x02" + header + rest;
  std::string body = header + rest.substr(0, len);
  uint8_t x = 0;
  uint16_t sum = 0;
  for (unsigned char c : body) {
    x ^= c;
    sum = static_cast<uint16_t>(sum + c);
  }
  a.FrameNumber = static_cast<uint8_t>(header[0]);
  a.Second = static_cast<uint8_t>(header[1]);
  // An answer with less than two data bytes leaves the missing fields at 0. A block read has LEN
  // 130: code, result and 128 bytes for Data.
  if (len >= 1) a.Code = static_cast<uint8_t>(rest[0]);
  if (len >= 2) a.Result = static_cast<uint8_t>(rest[1]);
  if (len > 2) a.Data = rest.substr(2, len - 2);
  // A wrong check sum still yields an answer; it shows only in these flags, so a test can look at
  // a damaged frame.
  a.Crc1Ok = static_cast<uint8_t>(rest[len]) == x;
  a.Crc2Ok = (static_cast<unsigned char>(rest[len + 1]) | (static_cast<unsigned char>(rest[len + 2]) << 8)) == sum;
  return a;
}

std::optional<Answer> Exchange(TestLine& line, uint8_t frameNumber, const std::string& data, int timeoutMs) {
  line.Write(CommandFrame(frameNumber, data));
  return ReadAnswer(line, timeoutMs);
}

// Block 300 gives 2C 01; bits above the sixteenth are lost.
std::string Block(unsigned n) { return std::string{static_cast<char>(n & 0xFF), static_cast<char>(n >> 8)}; }

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

std::string WriteBlock(unsigned n, const std::string& data) { return Bytes({0x31}) + Block(n) + data; }
std::string ReadBlock(unsigned n) { return Bytes({0x33}) + Block(n); }
std::string Erase(unsigned n) { return Bytes({0x35}) + Block(n); }
