/*
 * Plays the device end of a framed serial protocol. Received bytes gather in pending, TakeFrames
 * cuts whole frames out by position, and HandleFrame checks each one, applies the planned faults,
 * runs the command on the flash or EEPROM model and sends the answer. With in-faults configured,
 * the bytes pass through sent first, where whole frames are spoiled before they reach pending.
 * Faults on the answer are picked by the command counter that HandleFrame raises, so SendAnswer
 * must run before the next command is counted.
 */
#include "CommandDevice.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "LineSpeed.h"
#include "SimOutput.h"
#include "core/Format.h"

namespace sim {

namespace {

constexpr char kStx = 0x02;

// Goes through unsigned char because char may be signed: 0x80 must read as 128, not as a huge
// wrapped value.
unsigned Byte(const std::string& s, size_t i) { return static_cast<unsigned char>(s[i]); }

// Low byte first: 2C 01 is block 300, which starts at byte 38400. Reads two bytes unchecked, so
// callers test the parameter length first.
size_t BlockNumber(const std::string& params) { return Byte(params, 0) | (Byte(params, 1) << 8); }

// Where the block the parameters name starts in memory; nullopt when it lies beyond it.
std::optional<size_t> BlockOffset(const std::string& params, const FlashModel& memory) {
  size_t offset = BlockNumber(params) * kBlockSize;
  if (!memory.Contains(offset, kBlockSize)) return std::nullopt;
  return offset;
}

// A frame whose bytes stop coming is abandoned after this gap.
std::chrono::nanoseconds FrameGap(int baud) {
  // The 100 ms floor governs at high speeds, the twenty byte times at very low ones.
  return std::max<std::chrono::nanoseconds>(std::chrono::milliseconds(100), ByteTime(baud) * 20);
}

// The first whole frame of the bytes, found by position (STX, then LEN): what came before
// its STX goes to skipped. False while none is whole; the bytes are kept from STX on.
bool TakeWholeFrame(std::string& bytes, std::string& skipped, std::string& frame) {
  // Without an STX, find gives npos, so the whole buffer moves to skipped and bytes ends up empty.
  const size_t start = bytes.find(kStx);
  skipped = bytes.substr(0, start);
  bytes.erase(0, start);
  if (bytes.size() < 4) return false;
  // Seven bytes surround the data: STX, two header bytes, LEN and three check bytes. LEN 2
  // therefore makes a frame of 9 bytes.
  const size_t total = Byte(bytes, 3) + 7;
  if (bytes.size() < total) return false;
  frame = bytes.substr(0, total);
  bytes.erase(0, total);
  return true;
}

}  // namespace

uint8_t CheckXor(const std::string& body) {
  uint8_t x = 0;
  for (unsigned char c : body) x ^= c;
  return x;
}

// Adds modulo 65536. For the body 01 00 01 7A the sum is 0x7C and the XOR is 0x7A, so the frame
// ends in 7A 7C 00.
uint16_t CheckSum(const std::string& body) {
  uint16_t sum = 0;
  for (unsigned char c : body) sum = static_cast<uint16_t>(sum + c);
  return sum;
}

std::string FrameWithChecks(const std::string& body) {
  uint16_t sum = CheckSum(body);
  std::string frame(1, kStx);
  frame += body;
  frame += static_cast<char>(CheckXor(body));
  frame += static_cast<char>(sum & 0xFF);
  frame += static_cast<char>(sum >> 8);
  return frame;
}

// Members are initialised in declaration order, so the later ones must read profile: s.Profile has
// been moved from by then.
CommandDevice::CommandDevice(Setup s)
    : profile(std::move(s.Profile)),
      ownBaud(s.Baud ? s.Baud : profile.DefaultBaud),
      baud(ownBaud),
      faults(std::move(s.Faults)),
      log(s.Log),
      flashOut(std::move(s.FlashOut)),
      flash(profile.FlashSize, profile.Programming),
      eeprom(profile.EepromSize, FlashModel::Programming::Replace) {
  if (!s.FlashIn.empty()) flash.Load(s.FlashIn);
}

// Drops half-received bytes only. The speed and the frame and command counters stay, so fault
// numbering runs on when the host reopens the port.
void CommandDevice::Resync() {
  pending.clear();
  sent.clear();
}

void CommandDevice::OnReceive(const std::string& bytes) {
  if (Clock::now() < offUntil) return;  // nobody on the line hears them
  lastByte = Clock::now();
  if (faults.In.empty()) {
    pending += bytes;
  } else {
    // The frames are spoiled as the application sent them, so they are found whole first,
    // by position as the device finds them.
    sent += bytes;
    for (;;) {
      std::string skipped, frame;
      const bool whole = TakeWholeFrame(sent, skipped, frame);
      // Bytes outside frames are passed on even when no whole frame follows, because
      // TakeWholeFrame has already removed them from sent.
      pending += skipped;
      if (!whole) break;
      pending += Damaged(frame, faults.In, ++sentFrames);
    }
  }
  TakeFrames();
}

Clock::time_point CommandDevice::NextTimer() const {
  return pending.empty() && sent.empty() ? Clock::time_point::max() : lastByte + FrameGap(baud);
}

void CommandDevice::OnTimer() {
  if ((!pending.empty() || !sent.empty()) && Clock::now() >= lastByte + FrameGap(baud)) {
    Trace(Format("COM%d: %zu bytes of an unfinished frame dropped", Line->PortNumber(), pending.size() + sent.size()));
    Resync();
  }
}

void CommandDevice::TakeFrames() {
  // HandleFrame may empty pending, on an outage or a change of speed; the next TakeWholeFrame then
  // finds nothing and the loop ends. The frame is a copy, so it survives that.
  for (std::string skipped, frame; TakeWholeFrame(pending, skipped, frame);) HandleFrame(frame);
}

void CommandDevice::HandleFrame(const std::string& frame) {
  ++frames;
  size_t len = Byte(frame, 3);
  // The body runs from the frame number to the last data byte. With LEN 1 it is bytes 1 to 4, CRC1
  // is byte 5 and CRC2 is bytes 6 and 7.
  std::string body = frame.substr(1, len + 3);
  uint8_t frameNumber = static_cast<uint8_t>(frame[1]);
  uint8_t reserved = static_cast<uint8_t>(frame[2]);
  int port = Line->PortNumber();
  bool crc1 = Byte(frame, len + 4) == CheckXor(body);
  bool crc2 = (Byte(frame, len + 5) | (Byte(frame, len + 6) << 8)) == CheckSum(body);
  int code = len > 0 ? static_cast<int>(Byte(frame, 4)) : -1;
  const char* status = !crc1 ? "crc1" : !crc2 ? "crc2" : len == 0 ? "nodata" : "ok";
  if (log) log->Frame(port, frames, frameNumber, code, status, frame);
  if (len == 0 && crc1 && crc2) return;  // no command code: nothing to answer to

  // Counted from 1 and before any fault is tried, so a command that is dropped, met with silence
  // or hit by an outage still uses up its number.
  int k = ++commands;
  if (faults.CloseAt.count(k)) {
    Line->Hangup();
    return;
  }
  for (const Outage& o : faults.Outages) {
    if (o.At != k) continue;
    offUntil = Clock::now() + std::chrono::milliseconds(o.Ms);
    Note(Format("COM%d: the %s %s for %d ms at command %d", port, profile.Kind, o.Reboot ? "restarts" : "is unplugged",
                o.Ms, k));
    // A restart brings back the starting speed; a device that was merely unplugged here keeps the
    // current one.
    if (o.Reboot) baud = ownBaud;
    Resync();
    return;
  }
  if (faults.Silence.Hits(k)) return;

  uint8_t command = code >= 0 ? static_cast<uint8_t>(code) : 0;
  if (!crc1 || !crc2) {
    SendAnswer(frameNumber, reserved, command, kCrcError, std::string());
    return;
  }
  // A forced result is answered without running Execute, so the memories stay as they were.
  for (const CommandFaults::Result& r : faults.Results) {
    if (r.Code == command && r.ResultCode != kOk) {
      SendAnswer(frameNumber, reserved, command, static_cast<uint8_t>(r.ResultCode), std::string());
      return;
    }
  }
  std::string data;
  int newBaud = 0;
  // LEN is at least 1 here: an empty frame has either returned above or failed its checks.
  // Otherwise len - 1 would wrap.
  uint8_t result = Execute(command, frame.substr(5, len - 1), data, newBaud);
  SendAnswer(frameNumber, reserved, command, result, data);
  if (newBaud) {
    // The answer has been queued at the old speed; what comes next is at the new one.
    Trace(Format("COM%d: %s switches from %d to %d baud", port, profile.Kind, baud, newBaud));
    baud = newBaud;
    pending.clear();
  }
}

uint8_t CommandDevice::Execute(uint8_t code, const std::string& params, std::string& data, int& newBaud) {
  switch (code) {
    case 0x31: {  // write a flash block
      if (params.size() != 2 + kBlockSize) return kBadParameters;
      auto at = BlockOffset(params, flash);
      if (!at) return kBeyondDevice;
      flash.Program(*at, params.substr(2));
      // The bit is flipped after programming and the answer is still kOk, so the host can notice
      // the damage only by reading the block back.
      if (faults.Corrupt.Hits(static_cast<int>(*at / kBlockSize))) flash.FlipBit(*at + 64, 0);
      return kOk;
    }
    case 0x33: {  // read a flash block
      if (params.size() != 2) return kBadParameters;
      auto at = BlockOffset(params, flash);
      if (!at) return kBeyondDevice;
      data = flash.Read(*at, kBlockSize);
      return kOk;
    }
    case 0x34: {  // read an EEPROM block
      if (profile.EepromSize == 0) return kNotSupported;
      if (params.size() != 2) return kBadParameters;
      auto at = BlockOffset(params, eeprom);
      if (!at) return kBeyondDevice;
      data = eeprom.Read(*at, kBlockSize);
      return kOk;
    }
    case 0x35:  // erase (a block number), or an EEPROM write framed like a block write
      // The length tells the two uses apart: 2 bytes are an erase number, 130 bytes are a block
      // number with 128 bytes of data for the EEPROM.
      if (params.size() == 2) {
        if (profile.EraseBlocks == 0) return kNotSupported;
        size_t number = BlockNumber(params);
        if (number >= static_cast<size_t>(profile.EraseBlocks)) return kBeyondDevice;
        flash.Erase(number * profile.EraseUnit, profile.EraseUnit);
        return kOk;
      }
      if (params.size() != 2 + kBlockSize) return kBadParameters;
      [[fallthrough]];
    case 0x36: {  // write an EEPROM block
      if (profile.EepromSize == 0) return kNotSupported;
      if (params.size() != 2 + kBlockSize) return kBadParameters;
      auto at = BlockOffset(params, eeprom);
      if (!at) return kBeyondDevice;
      eeprom.Program(*at, params.substr(2));
      return kOk;
    }
    case 0x37: {  // write the baud-rate index
      if (params.size() != 1) return kBadParameters;
      size_t index = Byte(params, 0);
      if (index >= std::size(kRates)) return kBeyondDevice;
      // Zero tells HandleFrame that the speed stays, so it does not discard pending.
      newBaud = kRates[index] != baud ? kRates[index] : 0;
      return kOk;
    }
    case 0x7A:  // device identifier
      if (!profile.Identifies) return kNotSupported;
      if (!params.empty()) return kBadParameters;
      // Low byte first: 0x4B560007 goes out as 07 00 56 4B.
      for (int i = 0; i < 4; ++i) data += static_cast<char>((profile.DeviceId >> (8 * i)) & 0xFF);
      return kOk;
    case 0xAF:  // version, two lines of 48 bytes
      if (!profile.Identifies) return kNotSupported;
      if (!params.empty()) return kBadParameters;
      data = profile.Version;
      return kOk;
    default:
      return kUnknownCommand;
  }
}

void CommandDevice::SendAnswer(uint8_t frameNumber, uint8_t reserved, uint8_t code, uint8_t result,
                               const std::string& data) {
  int k = commands;
  if (faults.Drop.count(k)) return;
  std::string body;
  body += static_cast<char>(frameNumber);
  body += static_cast<char>(reserved);
  // LEN also counts the command code and the result: 130 for a 128-byte block, 2 for an answer
  // without data.
  body += static_cast<char>(data.size() + 2);
  body += static_cast<char>(faults.BadCode.Hits(k) ? code + 1 : code);
  body += static_cast<char>(result);
  body += data;
  std::string frame = FrameWithChecks(body);
  size_t n = frame.size();
  // These faults come after the check values are made, so they break the frame, while a wrong code
  // from BadCode still carries matching checks. Shortening comes last because it removes the three
  // check bytes the lines before it index.
  if (faults.Crc1.Hits(k)) frame[n - 3] = static_cast<char>(frame[n - 3] ^ 0x5A);
  if (faults.Crc2.Hits(k)) frame[n - 1] = static_cast<char>(frame[n - 1] ^ 0x01);
  if (faults.Short.Hits(k)) frame.resize(n - 3);
  frame = Damaged(frame, faults.Out, k);
  if (faults.Noise.Hits(k)) frame = Garbage(9, baud, baud, noiseSeed) + frame;
  Line->Send(frame, Clock::now() + std::chrono::milliseconds(faults.DelayMs));
}

void CommandDevice::SaveFlash() {
  if (flashOut.empty()) return;
  try {
    flash.Save(flashOut);
  } catch (const std::exception& e) {
    // A failed save is reported and not thrown on, and Line may still be null at this point.
    Note(Format("COM%d: flash not saved to %s: %s", Line ? Line->PortNumber() : 0, flashOut.c_str(), e.what()));
  }
}

}  // namespace sim
