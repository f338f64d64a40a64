/*
 * Turns the text of a requested fault into fields of a DeviceFaults set, and spoils the bytes of a
 * frame according to the damages such a set holds. ParseFault splits the text at its colons, picks
 * a branch by the first part, and lets the small helpers check the field count, convert the
 * numbers and report bad input as std::invalid_argument. Repeated calls on the same set build it
 * up, since no call clears what an earlier one stored. Damaged works from a list of FrameDamage
 * entries alone and changes only its own copy of the frame. Nothing is kept here between calls.
 */
#include "Faults.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "SimOutput.h"

namespace sim {

namespace {

// The result has at least one part, even for empty text, so a caller may read parts[0] unchecked.
// Empty fields are kept: "delay:" gives "delay" and "", and the empty one is turned down when it
// is read as a number.
std::vector<std::string> SplitColons(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t colon = text.find(':', start);
    // At the last part colon is npos, and substr clips the huge length to the end of the text, so
    // the tail needs no case of its own.
    parts.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return parts;
}

// Decimal or 0x-hex; the whole text must be the number.
long ParseNumber(const std::string& text, const std::string& given, long minimum, long maximum) {
  // strtol would return 0 for empty text with end already on the terminator, so without this test
  // a missing number would pass as 0 wherever 0 is in range.
  if (text.empty()) throw std::invalid_argument("fault \"" + given + "\": a number is missing");
  char* end = nullptr;
  // Base 0 lets the prefix decide: "16" and "0x10" both give 16.
  long value = std::strtol(text.c_str(), &end, 0);
  if (*end != '\0' || value < minimum || value > maximum)
    throw std::invalid_argument("fault \"" + given + "\": bad number \"" + text + "\"");
  // The callers' maximums do not exceed 0x7FFFFFFF, so their casts to int or uint32_t lose
  // nothing.
  return value;
}

// "name" selects every one, "name:K" adds K (from minimum on) to what was selected before.
void Select(const std::vector<std::string>& parts, const std::string& given, Selection& selection,
            long minimum = 1, long maximum = 1000000000) {
  // The name counts as a part, so two parts mean name and K. "crc1:2" and then "crc1:5" select 2
  // and 5; a plain "crc1" sets Every, which wins over the listed numbers in Selection::Hits.
  if (parts.size() > 2) throw std::invalid_argument("fault \"" + given + "\": too many fields");
  if (parts.size() == 2)
    selection.Only.insert(static_cast<int>(ParseNumber(parts[1], given, minimum, maximum)));
  else
    selection.Every = true;
}

// Milliseconds of a fault that may be given more than once: the times add up.
void AddMs(int& total, const std::string& text, const std::string& given) {
  // The sum is checked before total is written, so a refused time leaves the earlier total as it
  // was. With 200 stored, "300" makes 500.
  long sum = total + ParseNumber(text, given, 0, 3600000);
  if (sum > 3600000) throw std::invalid_argument("fault \"" + given + "\": the times add up to more than an hour");
  total = static_cast<int>(sum);
}

// The count includes the fault's name: 1 means no arguments, 2 means one.
void Expect(const std::vector<std::string>& parts, size_t count, const std::string& given) {
  if (parts.size() != count) throw std::invalid_argument("fault \"" + given + "\": wrong number of fields");
}

// The whole text is checked before the set is returned, so one bad key means the caller stores
// none of them. A repeated key is kept once.
std::set<char> Keys(const std::string& text, const std::string& allowed, const std::string& given) {
  std::set<char> keys;
  for (char c : text) {
    char key = Upper(c);
    if (allowed.find(key) == std::string::npos)
      throw std::invalid_argument("fault \"" + given + "\": key '" + std::string(1, c) + "' is not one of " + allowed);
    // What is stored is the result of Upper, the same form that was looked up in allowed.
    keys.insert(key);
  }
  if (keys.empty()) throw std::invalid_argument("fault \"" + given + "\": no key given");
  return keys;
}

// "in-flip:K:P[:N]" and the like.
FrameDamage ParseDamage(const std::vector<std::string>& parts, const std::string& given, FrameDamage::Kind kind) {
  // A doubling takes no byte count, so it must have exactly three parts; the other kinds may add a
  // fourth. "in-flip:2:0:3" becomes Frame 2, At 0, Count 3, and without the last field Count keeps
  // its default of 1.
  const bool dup = kind == FrameDamage::Kind::Dup;
  if (parts.size() < 3 || parts.size() > (dup ? 3u : 4u))
    throw std::invalid_argument("fault \"" + given + "\": wrong number of fields");
  FrameDamage d;
  d.What = kind;
  d.Frame = static_cast<int>(ParseNumber(parts[1], given, 1, 1000000000));
  d.At = static_cast<int>(ParseNumber(parts[2], given, 0, 100000));
  if (parts.size() == 4) d.Count = static_cast<int>(ParseNumber(parts[3], given, 1, 100000));
  return d;
}

}  // namespace

// Each damage works on the result of the ones before it, so offsets refer to the already changed
// bytes. Dropping 2 bytes at 0 and then flipping byte 0 inverts what was byte 2 of the frame. When
// no damage names frame k, the copy comes back unchanged.
std::string Damaged(const std::string& frame, const std::vector<FrameDamage>& damages, int k) {
  std::string bytes = frame;
  for (const FrameDamage& d : damages) {
    if (d.Frame != k) continue;
    const size_t at = static_cast<size_t>(d.At);
    // An offset past the end does nothing. The test also keeps the subtraction below from wrapping
    // around, and it covers an empty frame.
    if (at >= bytes.size()) continue;
    // Clips the count to what is left: with 10 bytes, At 8 and Count 5, only 2 bytes are touched.
    const size_t count = std::min(static_cast<size_t>(d.Count), bytes.size() - at);
    switch (d.What) {
      case FrameDamage::Kind::Flip:
        // XOR with 0xFF inverts all eight bits, so 0x02 becomes 0xFD.
        for (size_t i = at; i < at + count; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0xFF);
        break;
      case FrameDamage::Kind::Drop:
        bytes.erase(at, count);
        break;
      case FrameDamage::Kind::Dup:
        bytes.insert(at, 1, bytes[at]);
        break;
    }
  }
  return bytes;
}

// Two chains of names run in turn: the first fills the command faults and returns, the second
// takes the names it did not know. A new fault must go into the chain of its part, because that
// decides which of AnyCommand and AnyConsole is set.
void ParseFault(const std::string& given, DeviceFaults& faults) {
  std::vector<std::string> parts = SplitColons(given);
  const std::string& name = parts[0];
  CommandFaults& c = faults.Command;
  ConsoleFaults& console = faults.Console;
  NetFaults& net = faults.Net;
  bool command = true;

  if (name == "silence") Select(parts, given, c.Silence);
  else if (name == "noise") Select(parts, given, c.Noise);
  else if (name == "crc1") Select(parts, given, c.Crc1);
  else if (name == "crc2") Select(parts, given, c.Crc2);
  else if (name == "badcode") Select(parts, given, c.BadCode);
  else if (name == "short") Select(parts, given, c.Short);
  else if (name == "result") {
    Expect(parts, 3, given);
    // Entries keep the order in which they were given, which matters because the first one for a
    // code holds. "result:0x10:2" stores code 16 with result 2.
    c.Results.push_back({static_cast<int>(ParseNumber(parts[1], given, 0, 255)),
                         static_cast<int>(ParseNumber(parts[2], given, 0, 255))});
  } else if (name == "delay") {
    Expect(parts, 2, given);
    AddMs(c.DelayMs, parts[1], given);
  } else if (name == "drop") {
    Expect(parts, 2, given);
    c.Drop.insert(static_cast<int>(ParseNumber(parts[1], given, 1, 1000000000)));
  } else if (name == "close") {
    Expect(parts, 2, given);
    c.CloseAt.insert(static_cast<int>(ParseNumber(parts[1], given, 1, 1000000000)));
  } else if (name == "corrupt") {
    // Block numbers start at 0, unlike the answers and commands counted from 1, hence the explicit
    // range.
    Select(parts, given, c.Corrupt, 0, 65535);
  } else if (name == "in-flip" || name == "in-drop" || name == "in-dup" || name == "out-flip" ||
             name == "out-drop" || name == "out-dup") {
    // The part after the dash names the damage, and the first letter of the name picks the list:
    // 'i' for In, otherwise Out.
    const std::string kind = name.substr(name.find('-') + 1);
    FrameDamage d = ParseDamage(parts, given,
                                kind == "flip"   ? FrameDamage::Kind::Flip
                                : kind == "drop" ? FrameDamage::Kind::Drop
                                                 : FrameDamage::Kind::Dup);
    (name[0] == 'i' ? c.In : c.Out).push_back(d);
  } else if (name == "unplug" || name == "reboot") {
    const bool reboot = name == "reboot";
    // Only a reboot may leave out its time; an unplug needs all three parts.
    if (parts.size() != 3 && !(reboot && parts.size() == 2))
      throw std::invalid_argument("fault \"" + given + "\": wrong number of fields");
    Outage o;
    o.At = static_cast<int>(ParseNumber(parts[1], given, 1, 1000000000));
    // The default of 500 can be reached by a reboot only, since the check above has already
    // refused an unplug without a time.
    o.Ms = parts.size() == 3 ? static_cast<int>(ParseNumber(parts[2], given, 0, 3600000)) : 500;
    o.Reboot = reboot;
    c.Outages.push_back(o);
  } else {
    // Not a command fault; the name is tried against the second chain.
    command = false;
  }
  if (command) {
    faults.AnyCommand = true;
    return;
  }

  // Console and network faults share this flag, as the download is run by the console.
  faults.AnyConsole = true;
  if (name == "nomenu") {
    Expect(parts, 1, given);
    console.NoMenu = true;
  } else if (name == "refuse") {
    Expect(parts, 2, given);
    for (char k : Keys(parts[1], "137BZ", given)) console.Refuse.insert(k);
  } else if (name == "noprompt") {
    Expect(parts, 2, given);
    for (char k : Keys(parts[1], "17", given)) console.NoPrompt.insert(k);
  } else if (name == "slowformat") {
    Expect(parts, 2, given);
    // -1 stands for "not given" and must not enter the sum: "slowformat:2000" would otherwise
    // store 1999. A given 0 stays distinct from the default.
    if (console.FormatMs < 0) console.FormatMs = 0;
    AddMs(console.FormatMs, parts[1], given);
  } else if (name == "nobootme") {
    Expect(parts, 1, given);
    net.NoBootMe = true;
  } else if (name == "latebootme") {
    Expect(parts, 2, given);
    AddMs(net.LateBootMeMs, parts[1], given);
  } else if (name == "bootme-reply") {
    Expect(parts, 1, given);
    net.BootMeReply = true;
  } else if (name == "loss") {
    if (parts.size() < 2 || parts.size() > 3) throw std::invalid_argument("fault \"" + given + "\": wrong number of fields");
    char* end = nullptr;
    double percent = std::strtod(parts[1].c_str(), &end);
    // The limit applies to the sum of all losses: 30 and 40 make 70, and another 30 is refused
    // because it would reach 100.
    if (parts[1].empty() || *end != '\0' || percent < 0 || net.LossPercent + percent >= 100)
      throw std::invalid_argument("fault \"" + given + "\": the loss is a percentage below 100 (all losses together)");
    net.LossPercent += percent;
    // Unlike the percentages, seeds do not add up: the last one given replaces the earlier one,
    // and a loss without a seed leaves it alone.
    if (parts.size() == 3) net.LossSeed = static_cast<uint32_t>(ParseNumber(parts[2], given, 0, 0x7FFFFFFF));
  } else if (name == "lostack" || name == "dupack" || name == "staleack") {
    Expect(parts, 2, given);
    int block = static_cast<int>(ParseNumber(parts[1], given, 1, 1000000000));
    (name == "lostack" ? net.LostAck : name == "dupack" ? net.DupAck : net.StaleAck).insert(block);
  } else if (name == "plainack") {
    Expect(parts, 1, given);
    net.PlainAck = true;
  } else if (name == "badoack") {
    Expect(parts, 1, given);
    net.BadOack = true;
  } else if (name == "tftp-error") {
    Expect(parts, 2, given);
    net.ErrorAt.insert(static_cast<int>(ParseNumber(parts[1], given, 1, 1000000000)));
  } else if (name == "tftp-silent") {
    Expect(parts, 2, given);
    int after = static_cast<int>(ParseNumber(parts[1], given, 0, 1000000000));
    // 0 already means "no silence" in SilentAfter, so a request for block 0 is stored as -1. That
    // also sorts below every block number: after 5, then 3, then 0 the field holds 5, 3 and -1,
    // and a later 5 changes nothing.
    if (after == 0) after = -1;  // silent from the write request on
    // The earliest silence holds: nothing is answered after it anyway.
    if (net.SilentAfter == 0 || after < net.SilentAfter) net.SilentAfter = after;
  } else if (name == "tftp-delay") {
    if (parts.size() < 2 || parts.size() > 3) throw std::invalid_argument("fault \"" + given + "\": wrong number of fields");
    if (parts.size() == 2) {
      AddMs(net.AnswerDelayMs, parts[1], given);
    } else {
      // The time comes first and the block second: "tftp-delay:200:7" delays the acks of block 7
      // by 200 ms.
      int block = static_cast<int>(ParseNumber(parts[2], given, 1, 1000000000));
      // The map creates a missing block with 0, so the first time for it starts its sum from zero.
      AddMs(net.SlowAck[block], parts[1], given);
    }
  } else if (name == "foreign") {
    Expect(parts, 1, given);
    net.Foreign = true;
  } else if (name == "foreign-port") {
    Expect(parts, 1, given);
    net.ForeignPort = true;
  } else {
    // Names unknown to both chains end here, and so does empty text, whose single part is an empty
    // name.
    throw std::invalid_argument("unknown fault \"" + given + "\" (see --help)");
  }
}

// Returns a string literal, which the caller must not free. The names, ranges and defaults in it,
// such as 500 for a reboot, are plain text and have to be changed together with ParseFault.
const char* FaultHelp() {
  return
      "A fault given again for the same port adds to it: answers, blocks and keys join, times and\n"
      "losses add up.\n"
      "Faults of the boot ROM and the power board (answers counted from 1; [:K] = only the K-th):\n"
      "  silence[:K]     no answer                 noise[:K]    bytes without 0x02 before the answer\n"
      "  crc1[:K]        wrong CRC1                crc2[:K]     CRC2 wrong in its high byte only\n"
      "  badcode[:K]     answer names code+1       short[:K]    answer cut by its last 3 bytes\n"
      "  result:C:R      answer command code C with result code R (C and R decimal or 0x..)\n"
      "  delay:MS        every answer MS late      drop:K       the K-th answer is lost (the command is done)\n"
      "  close:K         the line goes away (pty closed, link removed) when command K arrives\n"
      "  corrupt[:B]     flash stores bit 0 of byte 64 inverted in every written block (or block B only)\n"
      "  in-flip:K:P[:N]   the K-th frame of the application to reach the device comes with N bytes (1)\n"
      "                  from byte P inverted (P 0 is the start byte); in-drop:K:P[:N] loses them (past\n"
      "                  the end: the frame cut short), in-dup:K:P doubles byte P\n"
      "  out-flip:K:P[:N], out-drop:K:P[:N], out-dup:K:P   the same to the answer to command K\n"
      "  unplug:K:MS     the cable pulled when command K arrives, back MS later: that command and all\n"
      "                  sent meanwhile are lost\n"
      "  reboot:K[:MS]   the device restarts when command K arrives: deaf for MS (500), then back at\n"
      "                  its own speed (--baud or the default), a frame begun before it forgotten\n"
      "Faults of the EBoot console:\n"
      "  nomenu          no boot prompt: the stored image launches\n"
      "  refuse:KEYS     the menu does not take these settings (any of 1 3 7 B Z)\n"
      "  noprompt:KEYS   no value prompt after these keys (1, 7); the value is still read\n"
      "  slowformat:MS   \"F\" and \"9\" take MS each\n"
      "Faults of the network download:\n"
      "  nobootme        no BOOTME after \"X\"      latebootme:MS  the first BOOTME MS late\n"
      "  bootme-reply    one more BOOTME to the PC right after its write request, before the answer\n"
      "  loss:P[:SEED]   P percent of the data packets lost on the way in (seeded, default seed 1)\n"
      "  lostack:K       the ack of block K lost once     dupack:K   block K acknowledged twice\n"
      "  staleack:K      block K first answered with the ack of block K-1\n"
      "  plainack        ACK 0 instead of the option acknowledgement (512-byte blocks)\n"
      "  badoack         option acknowledgement naming \"timeout\" only (512-byte blocks)\n"
      "  tftp-error:K    an error packet instead of the ack of block K\n"
      "  tftp-silent:K   nothing answered after block K (0: not even the write request)\n"
      "  foreign         with every ack, an error packet and a bogus ack from --foreign-addr\n"
      "  foreign-port    with every ack, a bogus ack from another port of the terminal\n"
      "  tftp-delay:MS[:K]  every TFTP answer MS late (or only the acks of block K), each one\n"
      "                  counted from the packet it answers\n";
}

}  // namespace sim
