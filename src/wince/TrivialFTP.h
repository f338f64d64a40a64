#pragma once
// Sends the image to the terminal's boot loader: a TFTP write request with the block-size
// option (RFC 1350, 2347, 2348), stop-and-wait data blocks (an image of whole blocks ends
// with an empty one, as RFC 1350 ends a transfer), then the raw EDBG end packet. Resends
// follow TRetransmitTimer; a duplicate acknowledgement is never answered with a resend.
// The PC's port is shared with the other loads of the process (TNetChannel): only the
// terminal (Host) is a peer, datagrams from other addresses go to their own loads or are
// dropped, and once the terminal has answered from its transfer port, so are its datagrams
// from other ports; a BOOTME is never taken for a reply.
// Threads: SendFile runs on the loader's worker thread; Cancel may be called from any
// thread and wakes a receive in progress.

#include <atomic>
#include <cstdint>
#include <deque>
#include <istream>
#include <string>

#include "core/Exceptions.h"
#include "core/untLogger.h"
#include "platform/UdpSocket.h"
#include "wince/NetReceiver.h"
#include "wince/RetransmitTimer.h"

class TTaskState;

class ETrivialFTPException : public Exception {
 public:
  using Exception::Exception;
};

std::string ReverseString(const std::string& s);
// The width lowest bytes of value, most significant first.
std::string IntToBytes(int width, uint64_t value);
// count bytes from position first (counted from 1) as a big-endian number.
uint64_t BytesToInt(const std::string& s, size_t first, size_t count);

// The 11 bytes that end the download: "EDBG" FF 00 00 02 00 01 00.
extern const std::string kEndOfImagePacket;

class TTrivialFTP {
 public:
  explicit TTrivialFTP(TTaskState& taskState);
  ~TTrivialFTP() { Close(); }
  TTrivialFTP(const TTrivialFTP&) = delete;
  TTrivialFTP& operator=(const TTrivialFTP&) = delete;

  void Open();
  void Close();
  bool IsOpen() const { return Channel.IsOpen(); }
  void Send(const std::string& packet);
  std::string Receive(uint32_t timeout);
  // One datagram from the terminal, or empty once the deadline has passed (or on Cancel).
  std::string ReceiveUntil(TRetransmitTimer::Clock::time_point deadline);
  std::string SendRequest(const std::string& packet);
  void SendFileHeader(const std::string& fileName);
  // False when a stop cut the block short (not acknowledged).
  bool SendBlock(const std::string& data);
  void SendFile(std::istream& stream, const std::string& fileName);
  void Cancel();

  bool GetAborted() const { return Aborted; }
  int32_t GetErrorCount() const { return ErrorCount; }
  int32_t GetBlockCount() const { return BlockCount; }
  // The block size of the last transfer, as the terminal's option acknowledgement left it.
  int32_t GetTransferBlockSize() const { return TransferBlockSize; }
  const TRetransmitTimer& GetTimer() const { return Timer; }

  std::string Mode = "octet";
  uint16_t Port = 980;  // the terminal's port, from its BOOTME
  std::string Host;     // the terminal's address, from its BOOTME
  int32_t MaxRepeatCount = 10;
  int32_t BlockTimeout = 4000;
  // Asked for in every write request; the terminal's answer decides each transfer's own
  // size without changing this one.
  int32_t BlockSize = 512;
  uint16_t LocalPort;  // 980 unless VORLINK_NET_PORT says otherwise

 private:
  bool CheckAck(const std::string& reply);
  void ParseOptionAck(const std::string& reply);
  void CountError();
  static std::string ErrorText(const std::string& reply);
  TLogger& GetLogger() { return Logger.Get(); }

  TTaskState& TaskState;
  TNetChannel Channel;
  platform::TSockAddrIn PeerAddress;
  uint32_t HostAddress = 0;  // Host, converted at Open
  bool PeerLocked = false;   // the terminal's transfer port is known
  uint16_t BlockNumber = 0;
  int32_t ErrorCount = 0;
  std::atomic<bool> Cancelled{false};
  TLoggerHolder Logger{"TTrivialFTP"};
  bool Aborted = false;
  int32_t BlockCount = 0;
  int32_t TransferBlockSize = 512;
  TRetransmitTimer Timer;
  // Blocks that went out more than once and how many more acknowledgements of each may
  // still come: each answers a resend already counted. Forgotten once no answer would be
  // waited for that long (the time a block is given up after).
  struct TAcksDue {
    uint16_t Block;
    int32_t Count;
    TRetransmitTimer::Clock::time_point Until;
  };
  std::deque<TAcksDue> AcksDue;
  bool TakeAckDue(const std::string& reply);
  std::string Packet;  // reused for every data packet
};
