#pragma once
// The terminal's side of the network download after "X": BOOTME every second to the PC,
// then a TFTP server for the PC's write request (with the block-size option), the data
// blocks and their acknowledgements, and the EDBG end-of-image packet, after which the
// image is checked. Runs on its console's port thread; the faults of NetFaults apply.

#include <netinet/in.h>
#include <poll.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "BootMe.h"
#include "Faults.h"
#include "ImageChecker.h"
#include "SimDevice.h"

namespace sim {

struct DownloadSetup {
  int Port = 0;                 // the console's COM port, named in the reports
  int Socket = -1;              // the terminal's TFTP port, bound; not owned
  sockaddr_in Pc{};             // where BOOTME goes
  std::string BindAddress;      // for a new transfer port
  std::string ForeignAddress;   // the foreign host of the fault
  BootMeInfo Info;
  NetFaults Faults;
  int MaxBlockSize = 1432;
  int IdleMs = 10000;
  bool NewTid = false;
  std::string ImageOut;
  StampKeys Keys{};
  int ExpectedSerial = -1;
  int ExpectedModel = 0;
};

class NetDownload {
 public:
  enum class Phase { Announcing, Receiving, Finished };

  explicit NetDownload(DownloadSetup setup);
  ~NetDownload();
  NetDownload(const NetDownload&) = delete;
  NetDownload& operator=(const NetDownload&) = delete;

  void CollectFds(std::vector<pollfd>& fds) const;
  void OnFds(const pollfd* fds, size_t count);
  Clock::time_point NextTimer() const;
  void OnTimer();

  Phase State() const { return phase; }
  const ImageCheck& Result() const { return result; }
  // Console lines produced since the last call.
  std::string TakeConsole();

 private:
  void OnDatagram(int socket, const std::string& data, const sockaddr_in& from);
  void StartTransfer(const std::string& request, const sockaddr_in& from);
  void OnData(const std::string& data);
  void Acknowledge(uint16_t block, uint32_t index, bool first);
  void SendForeign(uint16_t block);
  void Finish(const std::string& endProblem);
  void Abandon(const std::string& why);
  void SendTo(int socket, const std::string& packet, const sockaddr_in& to);
  // A TFTP answer to the PC, late when a delay fault says so (index: the block it acknowledges).
  void Answer(const std::string& packet, uint32_t index);
  int TransferSocket() const { return transferSocket >= 0 ? transferSocket : setup.Socket; }
  bool Lost();

  DownloadSetup setup;
  Phase phase = Phase::Announcing;
  std::string console;
  Clock::time_point nextBootMe;
  Clock::time_point lastActivity;
  uint8_t sequence = 0;

  // The transfer in progress.
  int transferSocket = -1;   // only with NewTid
  int foreignSocket = -1;
  int otherPortSocket = -1;
  sockaddr_in peer{};
  std::string lastReply;     // the answer to the write request, sent again if it comes again
  int blockSize = 512;
  uint32_t expected = 1;     // index of the next block (1-based, not wrapped)
  bool shortBlock = false;   // a block shorter than blockSize ended the TFTP transfer
  std::string image;
  std::set<uint32_t> lostDone, staleDone;
  Clock::time_point transferStart;  // the write request's arrival
  uint32_t dataPackets = 0;  // every data packet that came, resends and lost ones included
  struct Late {
    Clock::time_point Due;
    std::string Packet;
  };
  std::vector<Late> late;    // answers held back, in the order they are due
  uint32_t random;
  ImageCheck result;
};

}  // namespace sim
