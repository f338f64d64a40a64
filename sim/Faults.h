#pragma once
// Faults injected on request (--fault N=FAULT), one set per device. The command-protocol
// devices, the EBoot console and its network download each read their own part; a fault
// that does not apply to the device on that port is refused at start.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace sim {

// "every answer" or "only the K-th answer" (answers counted from 1 per device).
struct AnswerSelector {
  bool On = false;
  int Only = 0;  // 0: every answer
  bool Hits(int answer) const { return On && (Only == 0 || Only == answer); }
};

struct CommandFaults {
  AnswerSelector Silence;   // nothing is sent back
  AnswerSelector Noise;     // bytes without 0x02 before the start byte
  AnswerSelector Crc1;      // wrong CRC1
  AnswerSelector Crc2;      // CRC2 wrong in its high byte only
  AnswerSelector BadCode;   // another command code in the answer
  AnswerSelector Short;     // the answer loses its last bytes
  struct Result {
    int Code;
    int ResultCode;
  };
  std::vector<Result> Results;  // result:C:R
  int DelayMs = 0;              // every answer this late
  std::set<int> Drop;           // answers not sent (the command is carried out)
  int CloseAt = 0;              // the line goes away when this command arrives
  bool Corrupt = false;         // flash stores wrong bytes
  int CorruptBlock = -1;        // only this write block (-1: every block written)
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
  int ErrorAt = 0;              // an error packet instead of the ack of this block
  int SilentAfter = 0;          // nothing answered after this block
  bool Foreign = false;         // datagrams from a foreign host on the PC's port
  bool ForeignPort = false;     // datagrams from another port of the terminal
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
