#pragma once
// Faults injected on request (--fault N=FAULT), one set per device. The command-protocol
// devices, the EBoot console and its network download each read their own part; a fault
// that does not apply to the device on that port is refused at start. A fault given again
// for the same port adds to the first: its answers, blocks or keys join, times add up.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace sim {

// "every one" or "only the K-th" (answers and commands counted from 1 per device, or block
// numbers); each fault given adds its K.
struct Selection {
  bool Every = false;
  std::set<int> Only;
  bool Hits(int k) const { return Every || Only.count(k) > 0; }
};

// Bytes of one frame spoiled on the wire: inverted, lost or doubled, from a byte offset on
// (0 is the start byte). A loss that runs past the end cuts the frame short.
struct FrameDamage {
  enum class Kind { Flip, Drop, Dup } What = Kind::Flip;
  int Frame = 0;  // counted from 1
  int At = 0;
  int Count = 1;
};

// The frame with each damage for frame k applied, in the order given.
std::string Damaged(const std::string& frame, const std::vector<FrameDamage>& damages, int k);

// The device off the line from command K on for Ms: that command and all sent meanwhile are
// lost, nothing is answered. A reboot comes back at the device's own speed, with nothing of
// a frame begun before it.
struct Outage {
  int At = 0;
  int Ms = 0;
  bool Reboot = false;
};

struct CommandFaults {
  Selection Silence;   // nothing is sent back
  Selection Noise;     // bytes without 0x02 before the start byte
  Selection Crc1;      // wrong CRC1
  Selection Crc2;      // CRC2 wrong in its high byte only
  Selection BadCode;   // another command code in the answer
  Selection Short;     // the answer loses its last bytes
  struct Result {
    int Code;
    int ResultCode;
  };
  std::vector<Result> Results;  // result:C:R (for one code the first given holds)
  int DelayMs = 0;              // every answer this late
  std::set<int> Drop;           // answers not sent (the command is carried out)
  std::set<int> CloseAt;        // the line goes away when one of these commands arrives
  Selection Corrupt;            // write blocks whose flash stores wrong bytes
  std::vector<FrameDamage> In;  // command frames as the application sent them (k-th of them)
  std::vector<FrameDamage> Out; // answers (to the k-th command)
  std::vector<Outage> Outages;
};

struct ConsoleFaults {
  bool NoMenu = false;          // boot prompt never comes; the image launches
  std::set<char> Refuse;        // menu keys whose setting is not taken (1 3 7 B Z)
  std::set<char> NoPrompt;      // keys whose value prompt is not printed (1 7)
  int FormatMs = -1;            // both formats take this long (-1: the options' times)
};

struct NetFaults {
  bool NoBootMe = false;
  int LateBootMeMs = 0;         // first BOOTME this late after "X"
  bool BootMeReply = false;     // a BOOTME goes to the PC right after its write request
  double LossPercent = 0;       // data packets lost on the way in
  uint32_t LossSeed = 1;
  std::set<int> LostAck;        // the acknowledgement of these blocks is lost once
  std::set<int> DupAck;         // these blocks are acknowledged twice
  std::set<int> StaleAck;       // these blocks are first answered with the previous block's ack
  bool PlainAck = false;        // ACK 0 instead of the option acknowledgement
  bool BadOack = false;         // option acknowledgement naming another option
  std::set<int> ErrorAt;        // an error packet instead of the ack of these blocks
  int SilentAfter = 0;          // nothing answered after this block (-1: nothing at all)
  bool Foreign = false;         // datagrams from a foreign host on the PC's port
  bool ForeignPort = false;     // datagrams from another port of the terminal
  int AnswerDelayMs = 0;        // every TFTP answer this late (a terminal busy writing)
  std::map<int, int> SlowAck;   // block -> its acks this late instead
};

struct DeviceFaults {
  CommandFaults Command;
  ConsoleFaults Console;
  NetFaults Net;
  bool AnyCommand = false;
  bool AnyConsole = false;
};

// Adds one fault to the set; throws std::invalid_argument with a readable text.
void ParseFault(const std::string& given, DeviceFaults& faults);

// The fault list for --help.
const char* FaultHelp();

}  // namespace sim
