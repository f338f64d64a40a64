/*
 * Sends an image to the terminal as a TFTP write, one block in flight at a time. SendFile drives
 * the whole transfer: it opens the channel, makes the write request, cuts the stream into blocks
 * for SendBlock, and finishes with the raw end packet. Both senders pair Send with ReceiveUntil
 * under the deadlines of Timer, so they share BlockNumber, the peer address and the error count. A
 * Cancel from another thread surfaces as an empty reply with the Cancelled flag set, while
 * time-outs and error replies leave as exceptions.
 */
#include "wince/TrivialFTP.h"

#include <chrono>

#include "comm/TaskState.h"
#include "core/Format.h"
#include "core/LogFile.h"
#include "wince/NetPort.h"
#include "wince/WSAError.h"

namespace {

// TFTP opcodes, carried as the first two bytes of a packet, high byte first.
constexpr uint16_t kOpWrq = 2, kOpData = 3, kOpAck = 4, kOpError = 5, kOpOack = 6;
// RFC 2348 range; the server may lower the size but never raise it.
constexpr int32_t kMinBlockSize = 8;

std::string Head16(const std::string& packet) {
  if (packet.size() <= 16) return StrToHex(packet);
  return StrToHex(packet.substr(0, 16)) + " <...>";
}

// Text from offset up to the first zero byte (or the end).
std::string ZeroTerminated(const std::string& s, size_t offset) {
  // A reply too short to hold the field gives an empty text rather than an exception from substr.
  if (offset >= s.size()) return {};
  size_t end = s.find('\0', offset);
  return s.substr(offset, end == std::string::npos ? std::string::npos : end - offset);
}

// Folds ASCII letters only. Both texts must end together, so a mere prefix such as "blk" does not
// match "blksize".
bool SameTextIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return i == a.size() && !b[i];
}

}  // namespace

// The explicit length is needed because the bytes contain zeros: without it the string would stop
// after the first five.
const std::string kEndOfImagePacket("EDBG\xFF\x00\x00\x02\x00\x01\x00", 11);

std::string ReverseString(const std::string& s) { return std::string(s.rbegin(), s.rend()); }

// Fills from the last byte backwards and drops whatever does not fit: width 2 turns 0x12345 into
// 23 45.
std::string IntToBytes(int width, uint64_t value) {
  std::string bytes(static_cast<size_t>(width), '\0');
  for (int i = width - 1; i >= 0; --i, value >>= 8) bytes[static_cast<size_t>(i)] = char(value & 0xFF);
  return bytes;
}

uint64_t BytesToInt(const std::string& s, size_t first, size_t count) {
  // Positions count from 1, so 0 is refused along with a range running past the end. This is also
  // what stops a one-byte reply when its opcode is read.
  if (first < 1 || first - 1 + count > s.size()) throw Exception("Неверная длина данных");
  uint64_t value = 0;
  for (size_t i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(s[first - 1 + i]);
  return value;
}

TTrivialFTP::TTrivialFTP(TTaskState& taskState) : LocalPort(LocalNetPort()), TaskState(taskState) {}

// Host and Port must be set before this. The first packet goes to Port, and clearing PeerLocked
// lets the first datagram received choose the port for the rest.
void TTrivialFTP::Open() {
  GetLogger().Debug("Open");
  Close();
  HostAddress = platform::InetAddr(Host);
  Channel.Open(LocalPort, TNetRoute::Peer(HostAddress));
  PeerAddress = {HostAddress, Port};
  PeerLocked = false;
}

void TTrivialFTP::Close() {
  if (!Channel.IsOpen()) return;
  GetLogger().Debug("Close");
  Channel.Close();
}

void TTrivialFTP::Cancel() {
  // The flag is set before the wake, so a receive that returns because of it finds the stop
  // already visible.
  Cancelled.store(true, std::memory_order_release);
  Channel.Wake();
}

void TTrivialFTP::Send(const std::string& packet) {
  // The traffic lines cost more than the packet itself; built only when the log is on.
  if (GetLogFile().GetEnabled()) GetLogger().Debug("-> " + Head16(packet));
  if (packet.empty()) return;
  if (Channel.SendTo(packet, PeerAddress) < 0) RaiseWSAError();
}

std::string TTrivialFTP::Receive(uint32_t timeout) {
  return ReceiveUntil(TRetransmitTimer::Clock::now() + std::chrono::milliseconds(timeout));
}

// An empty result does not say why the wait ended; callers look at Cancelled to tell a stop from a
// time-out.
std::string TTrivialFTP::ReceiveUntil(TRetransmitTimer::Clock::time_point deadline) {
  std::string result;
  platform::TSockAddrIn from;
  // Only the terminal's datagrams come here (its address; its transfer port once known).
  const TNetChannel::TResult got = Channel.Receive(result, from, deadline);
  if (got == TNetChannel::TResult::Error) RaiseWSAError();
  if (got == TNetChannel::TResult::Datagram && !PeerLocked) {
    // The terminal answers from its transfer port; that port is the peer from now on.
    PeerAddress = from;
    PeerLocked = true;
    Channel.SetPeerPort(from.Port);
  }
  if (GetLogFile().GetEnabled()) GetLogger().Debug("<- " + Head16(result));
  return result;
}

void TTrivialFTP::CountError() {
  TaskState.IncErrors(1);
  ++ErrorCount;
}

// Repeats the packet until something arrives and returns that unjudged; the caller checks the
// opcode. Empty means cancelled, and running out of time raises.
std::string TTrivialFTP::SendRequest(const std::string& packet) {
  using clock = TRetransmitTimer::Clock;
  Timer.Start(clock::now());
  for (;;) {
    Send(packet);
    std::string reply = ReceiveUntil(Timer.Deadline());
    if (!reply.empty()) {
      Timer.Answered(clock::now());
      return reply;
    }
    if (Cancelled.load(std::memory_order_acquire)) return {};
    CountError();
    GetLogger().Error(Format("Ошибка чтения ответа. Номер блока: %d (%.4x) ", BlockNumber, BlockNumber));
    if (!Timer.Resend(clock::now())) break;
  }
  throw ETrivialFTPException("Превышен таймаут передачи блока. Номер блока: " +
                             std::to_string(BlockNumber));
}

std::string TTrivialFTP::ErrorText(const std::string& reply) { return ZeroTerminated(reply, 4); }

void TTrivialFTP::ParseOptionAck(const std::string& reply) {
  if (!SameTextIgnoringCase(ZeroTerminated(reply, 2), "blksize")) return;
  // The value starts at offset 10: two opcode bytes, seven letters of "blksize" and their zero. At
  // most five digits are let through, so stoi cannot overflow.
  std::string value = ZeroTerminated(reply, 10);
  // A size we did not ask for would desynchronise the blocks (and 0 would never end).
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
    throw ETrivialFTPException("Некорректный ответ от TFTP сервера");
  int32_t size = std::stoi(value);
  if (size < kMinBlockSize || size > BlockSize)
    throw ETrivialFTPException("Некорректный ответ от TFTP сервера");
  TransferBlockSize = size;
}

void TTrivialFTP::SendFileHeader(const std::string& fileName) {
  GetLogger().Debug("SendFileHeader " + fileName);
  std::string request = IntToBytes(2, kOpWrq) + fileName + '\0' + Mode + '\0' + "blksize" + '\0' +
                        std::to_string(BlockSize) + '\0';
  std::string reply = SendRequest(request);
  if (reply.empty()) return;  // cancelled; the block loop sees it
  switch (BytesToInt(reply, 1, 2)) {
    case kOpAck:
      break;
    case kOpError:
      throw ETrivialFTPException(ErrorText(reply));
    case kOpOack:
      ParseOptionAck(reply);
      break;
    default:
      throw ETrivialFTPException("Некорректный ответ от TFTP сервера");
  }
}

// True accepts the current block. False means the reply is to be ignored and waiting goes on,
// while an error packet from the terminal ends the transfer by exception.
bool TTrivialFTP::CheckAck(const std::string& reply) {
  switch (BytesToInt(reply, 1, 2)) {
    case kOpAck: {
      auto number = static_cast<uint16_t>(BytesToInt(reply, 3, 2));
      if (number == BlockNumber) return true;
      GetLogger().Error(Format("Неверный номер блока. Ожидался: %d (%.4x), получен: %d (%.4x)",
                               BlockNumber, BlockNumber, number, number));
      return false;
    }
    case kOpError:
      throw ETrivialFTPException("Ошибка TFTP: " + ErrorText(reply));
    default:
      GetLogger().Error("Неверный код ответа: " + StrToHex(reply));
      return false;
  }
}

// Swallows late acknowledgements of resent blocks so that they do not count as errors. If block 5
// went out three times, its first acknowledgement completes it and leaves an entry with Count 2;
// two more for block 5 are then absorbed here. Entries are appended in time order, so expired ones
// are at the front.
bool TTrivialFTP::TakeAckDue(const std::string& reply) {
  const auto now = TRetransmitTimer::Clock::now();
  while (!AcksDue.empty() && AcksDue.front().Until < now) AcksDue.pop_front();
  if (AcksDue.empty() || reply.size() < 4 || BytesToInt(reply, 1, 2) != kOpAck) return false;
  const auto number = static_cast<uint16_t>(BytesToInt(reply, 3, 2));
  for (auto due = AcksDue.begin(); due != AcksDue.end(); ++due) {
    if (due->Block != number) continue;
    GetLogger().Debug(Format("Повторное подтверждение блока %d (%.4x)", number, number));
    // Erasing invalidates the iterator, which is why the loop is left at once.
    if (--due->Count == 0) AcksDue.erase(due);
    return true;
  }
  return false;
}

bool TTrivialFTP::SendBlock(const std::string& data) {
  using clock = TRetransmitTimer::Clock;
  Packet.assign(IntToBytes(2, kOpData));
  Packet += IntToBytes(2, BlockNumber);
  Packet += data;
  int32_t sends = 0;
  Timer.Start(clock::now());
  for (;;) {
    Send(Packet);
    ++sends;
    // One deadline for this send: nothing that arrives and is refused moves it.
    for (;;) {
      if (Cancelled.load(std::memory_order_acquire)) return false;
      std::string reply = ReceiveUntil(Timer.Deadline());
      if (reply.empty()) break;
      if (TakeAckDue(reply)) continue;
      // A refused reply falls through to CountError and the wait resumes; only an expired deadline
      // leads to a resend.
      if (CheckAck(reply)) {
        Timer.Answered(clock::now());
        if (sends > 1) {
          constexpr size_t kRemembered = 1024;
          if (AcksDue.size() == kRemembered) AcksDue.pop_front();
          AcksDue.push_back({BlockNumber, sends - 1,
                             clock::now() + std::chrono::milliseconds(int64_t(BlockTimeout) * MaxRepeatCount)});
        }
        // Sixteen bits wide, so 65535 is followed by 0 and long images carry on past the wrap.
        ++BlockNumber;
        return true;
      }
      CountError();
    }
    if (Cancelled.load(std::memory_order_acquire)) return false;
    CountError();
    GetLogger().Error(Format("Ошибка чтения блока. Номер блока %d (%.4x)", BlockNumber, BlockNumber));
    if (!Timer.Resend(clock::now())) break;
  }
  throw ETrivialFTPException("Превышен таймаут передачи блока (#" + std::to_string(BlockNumber) + ")");
}

void TTrivialFTP::SendFile(std::istream& stream, const std::string& fileName) {
  TaskState.SetMessage("Идет загрузка...");
  Open();
  Aborted = false;
  ErrorCount = 0;
  BlockCount = 0;
  Cancelled.store(false, std::memory_order_release);
  Channel.ResetWake();
  // Every transfer starts from the size asked for and knows nothing of the last terminal.
  TransferBlockSize = BlockSize;
  Timer.Reset(std::chrono::milliseconds(BlockTimeout), MaxRepeatCount);
  AcksDue.clear();
  try {
    // A stream read to its end earlier keeps its fail bit, and seeking would then fail and the
    // size come out as -1.
    stream.clear();
    stream.seekg(0, std::ios::end);
    const int64_t size = static_cast<int64_t>(stream.tellg());
    stream.seekg(0, std::ios::beg);
    // Whole blocks and one shorter (possibly empty) block that tells the terminal the
    // transfer is complete.
    auto countBlocks = [&] {
      // With 512-byte blocks, 1000 bytes make 2 blocks, the last of 488; 1024 bytes make 3, the
      // last empty. An empty stream leaves the count at 0 and nothing is sent.
      if (TransferBlockSize > 0 && size > 0) BlockCount = static_cast<int32_t>(size / TransferBlockSize + 1);
    };
    countBlocks();
    GetLogger().Debug(Format("Начало передачи данных. Блоков: %d, размер блока: %d, Общий объем: %lld байт",
                             BlockCount, TransferBlockSize, static_cast<long long>(size)));
    if (BlockCount == 0) {
      Close();
      return;
    }
    auto abort = [&] {
      Aborted = true;
      GetLogger().Debug("Загрузка прервана пользователем");
      Close();
    };
    TaskState.StartStage(BlockCount);
    // A stop that came before the flag was cleared above holds: nothing goes out.
    if (TaskState.GetTerminated()) {
      abort();
      return;
    }
    SendFileHeader(fileName);
    // A smaller agreed size means more blocks: 1000 bytes at 256 take 4 instead of 2, so the
    // progress maximum is set again.
    if (TransferBlockSize != BlockSize) {
      countBlocks();
      TaskState.SetMaximum(BlockCount);
    }
    BlockNumber = 1;
    std::string data;
    for (int32_t sent = 0; sent < BlockCount; ++sent) {
      data.resize(static_cast<size_t>(TransferBlockSize));
      stream.read(data.data(), TransferBlockSize);
      // Trims the buffer to what was really read; the final block becomes short or empty here.
      data.resize(static_cast<size_t>(stream.gcount()));
      // A block cut short by a stop is not acknowledged: the transfer ends as aborted,
      // also when it was the last one.
      if (Cancelled.load(std::memory_order_acquire) || !SendBlock(data)) {
        abort();
        return;
      }
      TaskState.IncPosition(1);
    }
    GetLogger().Debug("Запись окончания файла");
    // Sent once with no reply awaited, and before Close, since it needs the open channel and the
    // learned peer port.
    Send(kEndOfImagePacket);
    GetLogger().Debug("Количество ошибок: " + std::to_string(ErrorCount));
    Close();
  } catch (...) {
    // Frees the channel before the exception reaches the caller.
    Close();
    throw;
  }
}
