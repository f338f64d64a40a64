/*
 * Plays the terminal's side of a network image download: it announces itself with BOOTME packets,
 * takes one TFTP write request, collects the blocks and checks the finished image. The caller
 * drives it from a poll loop, with CollectFds and NextTimer saying what to wait for, and OnFds and
 * OnTimer doing the work. Phase steers both: Announcing turns to Receiving on a valid request,
 * then to Finished, or back to Announcing when the transfer is abandoned. Replies go through
 * Answer, which may queue them for later, and the configured faults are applied along the way.
 */
#include "NetDownload.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "SimOutput.h"
#include "core/Format.h"
#include "platform/Platform.h"

namespace sim {

namespace {

// The opcodes of TFTP: 1 to 5 are from RFC 1350, 6 is the option acknowledgement of RFC 2347.
constexpr uint16_t kRrq = 1, kWrq = 2, kData = 3, kAck = 4, kError = 5, kOack = 6;
constexpr auto kBootMePeriod = std::chrono::seconds(1);
// After the last (short) block the end-of-image packet is due at once.
constexpr auto kEndPacketWait = std::chrono::seconds(3);

uint16_t Be16(const std::string& s, size_t pos) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[pos]) << 8 | static_cast<unsigned char>(s[pos + 1]));
}

// Acknowledgements and error packets start with this pair of big-endian words. An option
// acknowledgement has only the opcode, so StartTransfer cuts the result to two bytes.
std::string Op(uint16_t code, uint16_t value) {
  std::string p;
  p += static_cast<char>(code >> 8);
  p += static_cast<char>(code & 0xFF);
  p += static_cast<char>(value >> 8);
  p += static_cast<char>(value & 0xFF);
  return p;
}

std::string ErrorPacket(uint16_t code, const std::string& text) { return Op(kError, code) + text + '\0'; }

std::string Address(const sockaddr_in& a) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
  return Format("%s port %d", text, ntohs(a.sin_port));
}

bool SameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

int OpenSocket(const std::string& address) {
  // Non-blocking is required: OnFds reads a socket until recvfrom fails, and a blocking one would
  // hang there once it is empty.
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays 0, so the system picks a free one. That gives the transfer its own identifier,
  // and the faults a sender the PC does not know.
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    Note(Format("cannot bind a UDP socket to %s: %s", address.c_str(), std::strerror(errno)));
    close(s);
    return -1;
  }
  return s;
}

}  // namespace

// The loss seed is read from setup because s has been moved from by then, so setup has to be
// declared before random.
NetDownload::NetDownload(DownloadSetup s) : setup(std::move(s)), random(setup.Faults.LossSeed * 2654435761u + 1) {
  Clock::time_point now = Clock::now();
  nextBootMe = now + std::chrono::milliseconds(setup.Faults.LateBootMeMs);
  lastActivity = now;
}

NetDownload::~NetDownload() {
  // Only the sockets opened here are closed; setup.Socket is left to its owner.
  for (int s : {transferSocket, foreignSocket, otherPortSocket})
    if (s >= 0) close(s);
}

std::string NetDownload::TakeConsole() {
  std::string text;
  text.swap(console);
  return text;
}

void NetDownload::CollectFds(std::vector<pollfd>& fds) const {
  fds.push_back({setup.Socket, POLLIN, 0});
  // The extra sockets exist only after they were needed. OnFds tells them apart by descriptor, so
  // their order in the list does not matter.
  if (transferSocket >= 0) fds.push_back({transferSocket, POLLIN, 0});
  if (otherPortSocket >= 0) fds.push_back({otherPortSocket, POLLIN, 0});
  if (foreignSocket >= 0) fds.push_back({foreignSocket, POLLIN, 0});
}

void NetDownload::OnFds(const pollfd* fds, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!(fds[i].revents & POLLIN)) continue;
    char buffer[65536];
    for (;;) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      ssize_t n = recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n < 0) break;
      // The sockets of the faults only send; what reaches them is lost.
      if (fds[i].fd == setup.Socket || fds[i].fd == transferSocket)
        OnDatagram(fds[i].fd, std::string(buffer, static_cast<size_t>(n)), from);
    }
  }
}

Clock::time_point NetDownload::NextTimer() const {
  // The queue is sorted by due time, so its front is the next event. While it holds anything, the
  // idle limit is not looked at.
  if (!late.empty() && phase == Phase::Receiving) return late.front().Due;
  switch (phase) {
    case Phase::Announcing:
      // The maximum time point stands for no timer at all.
      return setup.Faults.NoBootMe ? Clock::time_point::max() : nextBootMe;
    case Phase::Receiving:
      return lastActivity + (shortBlock ? std::min<std::chrono::milliseconds>(kEndPacketWait,
                                                                             std::chrono::milliseconds(setup.IdleMs))
                                        : std::chrono::milliseconds(setup.IdleMs));
    case Phase::Finished:
      break;
  }
  return Clock::time_point::max();
}

void NetDownload::OnTimer() {
  Clock::time_point now = Clock::now();
  if (phase == Phase::Receiving && !late.empty()) {
    size_t due = 0;
    while (due < late.size() && late[due].Due <= now) SendTo(TransferSocket(), late[due++].Packet, peer);
    late.erase(late.begin(), late.begin() + static_cast<std::ptrdiff_t>(due));
    // Answers still waiting mean the terminal itself is behind, so the PC's silence is not judged
    // yet.
    if (!late.empty()) return;
  }
  if (phase == Phase::Announcing && !setup.Faults.NoBootMe && now >= nextBootMe) {
    BootMeInfo info = setup.Info;
    info.Sequence = sequence++;
    SendTo(setup.Socket, BootMePacket(info), setup.Pc);
    console += "Sent BOOTME to " + Address(setup.Pc) + "\r\n";
    // The period counts from the planned time, which keeps the pace steady. After a long delay the
    // next packet is due at once, but missed ones are not all made up.
    nextBootMe = std::max(nextBootMe + kBootMePeriod, now);
  } else if (phase == Phase::Receiving && now >= NextTimer()) {
    // After a short block the image is complete, so it is still checked and reported, with the
    // missing packet as its problem. Before that the transfer is given up.
    if (shortBlock) Finish("no end-of-image packet after the last block");
    else Abandon(Format("nothing for %d ms at block %u", setup.IdleMs, expected));
  }
}

void NetDownload::SendTo(int socket, const std::string& packet, const sockaddr_in& to) {
  if (sendto(socket, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
    Trace(Format("sendto %s: %s", Address(to).c_str(), std::strerror(errno)));
}

void NetDownload::Answer(const std::string& packet, uint32_t index) {
  const NetFaults& f = setup.Faults;
  auto slow = f.SlowAck.find(static_cast<int>(index));
  // Index 0 is the answer to the write request. SlowAck speaks of data blocks, which count from 1,
  // so the request's answer gets only the general delay.
  int delay = slow != f.SlowAck.end() && index != 0 ? slow->second : f.AnswerDelayMs;
  if (delay <= 0) {
    SendTo(TransferSocket(), packet, peer);
    return;
  }
  Clock::time_point due = Clock::now() + std::chrono::milliseconds(delay);
  // upper_bound places an answer behind those due at the same moment, so equal times keep their
  // order of sending.
  auto at = std::upper_bound(late.begin(), late.end(), due, [](Clock::time_point t, const Late& l) { return t < l.Due; });
  late.insert(at, Late{due, packet});
}

bool NetDownload::Lost() {
  if (setup.Faults.LossPercent <= 0) return false;
  random = random * 1103515245u + 12345u;
  // The percentage is compared in hundredths: 5 percent loses the draws 0 to 499 out of 10000.
  return ((random >> 8) % 10000) < static_cast<uint32_t>(setup.Faults.LossPercent * 100);
}

void NetDownload::OnDatagram(int socket, const std::string& data, const sockaddr_in& from) {
  uint16_t opcode = data.size() >= 2 ? Be16(data, 0) : 0;
  bool fromPeer = phase == Phase::Receiving && SameEndpoint(from, peer);
  // A write request opens a transfer only while announcing. The same peer asking again before its
  // first block was accepted gets the stored reply once more, without the state being reset; from
  // block 2 on such a request is no longer answered this way.
  if (opcode == kWrq && (phase == Phase::Announcing || (fromPeer && expected == 1 && socket == setup.Socket))) {
    if (phase == Phase::Announcing) StartTransfer(data, from);
    else Answer(lastReply, 0);  // our answer was lost: again
    return;
  }
  if (phase != Phase::Receiving || socket != TransferSocket()) {
    if (opcode == kRrq) SendTo(socket, ErrorPacket(2, "Only write requests are served"), from);
    return;
  }
  if (!fromPeer) {
    // Another transfer identifier: refused as RFC 1350 says, the transfer goes on.
    SendTo(socket, ErrorPacket(5, "Unknown transfer ID"), from);
    return;
  }
  // Only the peer's packets on the transfer socket get here, so strangers cannot keep a dead
  // transfer from timing out.
  lastActivity = Clock::now();
  // This has to come before the opcode test, as the end-of-image packet is not TFTP: its first two
  // letters would read as opcode 0x4544.
  if (data.compare(0, 4, "EDBG") == 0) {
    Finish(data == EndOfImagePacket() ? std::string() : "a wrong end-of-image packet: " + Hex(data));
    return;
  }
  if (opcode == kData && data.size() >= 4) OnData(data);
  else Trace("TFTP: packet ignored: " + Hex(data.substr(0, 16)));
}

void NetDownload::StartTransfer(const std::string& request, const sockaddr_in& from) {
  // opcode, file name, 0, mode, 0, then option name / value pairs, each ended by 0.
  std::vector<std::string> fields;
  size_t pos = 2;
  // Each field must end in a zero byte. "NK.bin", "octet", "blksize", "1024" give four fields and
  // leave pos at the end of the request; an unterminated rest leaves it short, and the request is
  // refused below.
  while (pos < request.size()) {
    size_t end = request.find('\0', pos);
    if (end == std::string::npos) break;
    fields.push_back(request.substr(pos, end - pos));
    pos = end + 1;
  }
  if (fields.size() < 2 || pos != request.size()) {
    // A refused request leaves the phase at Announcing, so the PC can simply try again.
    SendTo(setup.Socket, ErrorPacket(4, "Malformed write request"), from);
    return;
  }
  if (Lower(fields[1]) != "octet") {
    SendTo(setup.Socket, ErrorPacket(0, "Only octet mode is supported"), from);
    return;
  }
  int requested = 0;
  std::string optionName;
  for (size_t i = 2; i + 1 < fields.size(); i += 2) {
    if (Lower(fields[i]) == "blksize") {
      requested = std::atoi(fields[i + 1].c_str());
      // The name is kept in the PC's own spelling to be echoed in the reply.
      optionName = fields[i];
    }
  }

  peer = from;
  if (setup.NewTid) transferSocket = OpenSocket(setup.BindAddress);
  phase = Phase::Receiving;
  // Blocks are counted in 32 bits from 1, although the packets carry only the low 16.
  expected = 1;
  shortBlock = false;
  image.clear();
  lostDone.clear();
  staleDone.clear();
  // Answers queued for an abandoned transfer must go, or they would be sent to the new peer.
  late.clear();
  dataPackets = 0;
  transferStart = Clock::now();
  lastActivity = Clock::now();
  console += "Locked down the TFTP link to " + Address(from) + ", file " + fields[0] + "\r\n";
  Trace("TFTP: write request " + Hex(request));

  if (setup.Faults.BootMeReply) {
    BootMeInfo info = setup.Info;
    info.Sequence = sequence++;
    SendTo(setup.Socket, BootMePacket(info), from);
  }
  blockSize = 512;
  // PlainAck behaves like a server that knows no options, and BadOack acknowledges an option of
  // its own choosing. Both leave the block size at TFTP's standard 512.
  if (setup.Faults.PlainAck) {
    lastReply = Op(kAck, 0);
  } else if (setup.Faults.BadOack) {
    lastReply = Op(kOack, 0).substr(0, 2) + "timeout" + '\0' + "5" + '\0';
  } else if (requested >= 8) {
    // The terminal may lower the size but not raise it: 8192 asked with a maximum of 1024 becomes
    // 1024.
    blockSize = std::min(requested, setup.MaxBlockSize);
    lastReply = Op(kOack, 0).substr(0, 2) + optionName + '\0' + std::to_string(blockSize) + '\0';
  } else {
    lastReply = Op(kAck, 0);
  }
  // SilentAfter -1 answers nothing, not even the request; 0 sets no limit; 5 goes quiet after
  // block 5.
  if (setup.Faults.SilentAfter != -1) Answer(lastReply, 0);
}

void NetDownload::OnData(const std::string& data) {
  // Counted before the simulated loss, so the repeats in the report include blocks dropped on
  // purpose.
  ++dataPackets;
  if (Lost()) return;
  uint16_t block = Be16(data, 2);
  std::string payload = data.substr(4);
  const NetFaults& f = setup.Faults;
  // Compared in 16 bits so that long images work: after block 65535 the expected count is 65536,
  // and the packet carries 0.
  if (block == static_cast<uint16_t>(expected)) {
    uint32_t index = expected;
    if (f.SilentAfter != 0 && static_cast<int64_t>(index) > f.SilentAfter) return;
    if (f.ErrorAt.count(static_cast<int>(index))) {
      SendTo(TransferSocket(), ErrorPacket(3, "Flash write failed"), peer);
      Abandon(Format("error packet sent at block %u", index));
      return;
    }
    if (payload.size() > static_cast<size_t>(blockSize)) {
      SendTo(TransferSocket(), ErrorPacket(4, "Block larger than the agreed size"), peer);
      Abandon(Format("block %u has %zu bytes, the agreed size is %d", index, payload.size(), blockSize));
      return;
    }
    image += payload;
    ++expected;
    // A block below the agreed size is the last one. An image that is an exact multiple of the
    // size therefore ends with an empty block.
    if (payload.size() < static_cast<size_t>(blockSize)) shortBlock = true;
    Acknowledge(block, index, true);
  } else if (expected > 1 && block == static_cast<uint16_t>(expected - 1)) {
    // Our acknowledgement was lost and the PC sends the block again.
    uint32_t index = expected - 1;
    if (f.SilentAfter != 0 && static_cast<int64_t>(index) > f.SilentAfter) return;
    Acknowledge(block, index, false);
  }
}

void NetDownload::Acknowledge(uint16_t block, uint32_t index, bool first) {
  const NetFaults& f = setup.Faults;
  if (f.Foreign || f.ForeignPort) SendForeign(block);
  // insert reports true only the first time, so a listed acknowledgement is lost once and the PC's
  // repeat gets through. A block listed as both lost and stale goes through the two faults on
  // successive arrivals.
  if (f.LostAck.count(index) && lostDone.insert(index).second) return;
  if (f.StaleAck.count(index) && staleDone.insert(index).second) {
    Answer(Op(kAck, static_cast<uint16_t>(block - 1)), index);
    return;
  }
  Answer(Op(kAck, block), index);
  // Only the first arrival is acknowledged twice; for a repeat one answer is enough.
  if (first && f.DupAck.count(index)) Answer(Op(kAck, block), index);
}

void NetDownload::SendForeign(uint16_t block) {
  // What a client must not take from a stranger: an error that would end the transfer
  // and an acknowledgement of a block not sent yet.
  if (setup.Faults.Foreign) {
    // Opened at first use and kept for the following blocks, so the stranger stays at one address
    // and port.
    if (foreignSocket < 0) foreignSocket = OpenSocket(setup.ForeignAddress);
    if (foreignSocket >= 0) {
      SendTo(foreignSocket, ErrorPacket(0, "Foreign host"), peer);
      SendTo(foreignSocket, Op(kAck, static_cast<uint16_t>(block + 1)), peer);
    }
  }
  if (setup.Faults.ForeignPort) {
    if (otherPortSocket < 0) otherPortSocket = OpenSocket(setup.BindAddress);
    // The address and the block number are the right ones here, so the port alone tells the PC
    // that this is not its peer.
    if (otherPortSocket >= 0) SendTo(otherPortSocket, Op(kAck, block), peer);
  }
}

void NetDownload::Finish(const std::string& endProblem) {
  phase = Phase::Finished;
  result = CheckImage(image, setup.Keys, setup.ExpectedSerial, setup.ExpectedModel);
  // A fault in the image itself takes precedence over a missing or wrong end packet, which is
  // named only when the image passed.
  if (!endProblem.empty() && result.Ok) {
    result.Ok = false;
    result.Problem = endProblem;
  }
  if (!setup.ImageOut.empty()) {
    try {
      platform::ReplaceFileContents(setup.ImageOut, image);
    } catch (const std::exception& e) {
      // A copy that cannot be written is only noted; the verdict on the download stands.
      Note(Format("--image-out %s: %s", setup.ImageOut.c_str(), e.what()));
    }
  }
  // Every data packet beyond one a block was sent again by the PC; ms: from the write
  // request to the end of the image.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - transferStart).count();
  Report(result.ReportLine() + Format(" blksize=%d repeats=%u ms=%lld port=COM%d", blockSize,
                                      dataPackets - (expected - 1), static_cast<long long>(ms), setup.Port));
  console += Format("Download finished, %zu bytes in %u blocks\r\n", image.size(), expected - 1);
}

void NetDownload::Abandon(const std::string& why) {
  Report(Format("TFTP FAILED %s port=COM%d", why.c_str(), setup.Port));
  console += "TFTP transfer abandoned (" + why + "), announcing again\r\n";
  if (transferSocket >= 0) close(transferSocket);
  // Reset to -1 so that neither the destructor nor CollectFds uses the closed descriptor.
  transferSocket = -1;
  phase = Phase::Announcing;
  // The next announcement waits a full period. The sequence number runs on from the earlier ones.
  nextBootMe = Clock::now() + kBootMePeriod;
}

}  // namespace sim
