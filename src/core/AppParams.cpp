/*
 * Keeps the program's settings in memory, in an INI file and as text, all driven by the single
 * table kKeys. A row names the section, key, field, two defaults and limits; loading, saving,
 * resetting and text access walk the table or take one row, and the type of the field pointer
 * picks the conversion. Load sets defaults before reading the file, so a failed read still leaves
 * usable values. SetText validates through Refusal before it stores, while integers read from the
 * file are checked by ReadInRange and replaced by a default when out of range.
 */
#include "core/AppParams.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/Cp1251.h"
#include "core/Format.h"
#include "core/IniFile.h"
#include "core/Ipv4Address.h"
#include "core/LineRates.h"
#include "core/ProgramPaths.h"

namespace {

constexpr const char* kApp = "AppParams";
constexpr const char* kSys = "SysParams";

// Each macro makes a captureless function that returns a pointer to one field of the given object.
// The pointer's type is what std::visit later dispatches on, so a new parameter needs just its
// field and a table row.
#define VORLINK_APP_FIELD(name) [](TAppParams& p) -> TParamField { return &p.AppParams.name; }
#define VORLINK_SYS_FIELD(name) [](TAppParams& p) -> TParamField { return &p.SysParams.name; }

// The ranges: COM ports 1 to 32 (the ports the serial layer knows), the catalogue's ten
// models, the three tasks, a serial number of 16 bits, the line speeds the connection pages
// offer, Booleans 0 and 1, time-outs of at least 1 ms (0 would give up at once or, in
// some waits, never), repeat counts 1 to 100 as the dialog's fields take them, the pause 0
// and more, the TFTP block size as its option allows (RFC 2348). Only what the wizard
// itself could store.
constexpr int32_t kMaxPort = 32;
constexpr int32_t kModels = 10;
// Tasks count from 0, so three of them end at 2; models count from 1, so kModels is both their
// number and the highest value.
constexpr int32_t kLastTask = 2;
constexpr int32_t kMaxRepeats = 100;
constexpr int32_t kMinTftpBlock = 8, kMaxTftpBlock = 65464;
// The first and last speeds serve as limits, so kLineRates must stay in ascending order: otherwise
// InRange would refuse listed speeds that lie outside these two.
constexpr int32_t kMinRate = kLineRates[0], kMaxRate = kLineRates[std::size(kLineRates) - 1];
// Fills the limit columns of the address rows, whose fields are strings and are checked by Form
// instead.
constexpr int32_t kAnyMin = INT32_MIN, kAnyMax = INT32_MAX;
constexpr TParamForm kRate = TParamForm::LineRate, kAddress = TParamForm::Ipv4Address;

// Written and read in this order. JMaxRepeatCount is the one key whose two defaults
// differ: a file without it gives 3, the defaults button 5.
const std::vector<TParamKey> kKeys = {
    {kApp, "PortNumber", VORLINK_APP_FIELD(PortNumber), "1", "1", 1, kMaxPort},
    {kApp, "IPAddress", VORLINK_APP_FIELD(IPAddress), "192.168.0.1", "192.168.0.1", kAnyMin, kAnyMax, kAddress},
    {kApp, "SubnetMask", VORLINK_APP_FIELD(SubnetMask), "255.255.255.0", "255.255.255.0", kAnyMin, kAnyMax, kAddress},
    {kApp, "DHCPEnabled", VORLINK_APP_FIELD(DHCPEnabled), "1", "1", 0, 1},
    {kApp, "DeviceID", VORLINK_APP_FIELD(DeviceID), "1", "1", 1, kModels},
    {kApp, "Serial", VORLINK_APP_FIELD(Serial), "0", "0", 0, 65535},
    {kApp, "TaskType", VORLINK_APP_FIELD(TaskType), "0", "0", 0, kLastTask},
    {kApp, "JPortNumber", VORLINK_APP_FIELD(JPortNumber), "1", "1", 1, kMaxPort},
    {kApp, "JBaudrate", VORLINK_APP_FIELD(JBaudrate), "9600", "9600", kMinRate, kMaxRate, kRate},
    {kApp, "JStopOnFirstFound", VORLINK_APP_FIELD(JStopOnFirstFound), "1", "1", 0, 1},
    {kApp, "PwrPortNumber", VORLINK_APP_FIELD(PwrPortNumber), "1", "1", 1, kMaxPort},
    {kApp, "PwrBaudRate", VORLINK_APP_FIELD(PwrBaudRate), "38400", "38400", kMinRate, kMaxRate, kRate},
    {kApp, "PwrStopOnFirstFound", VORLINK_APP_FIELD(PwrStopOnFirstFound), "1", "1", 0, 1},
    {kSys, "EnableLog", VORLINK_SYS_FIELD(EnableLog), "0", "0", 0, 1},
    {kSys, "WaitBootMeTimeout", VORLINK_SYS_FIELD(WaitBootMeTimeout), "2000", "2000", 1},
    {kSys, "BlockTimeout", VORLINK_SYS_FIELD(BlockTimeout), "2000", "2000", 1},
    {kSys, "MaxRepeatCount", VORLINK_SYS_FIELD(MaxRepeatCount), "5", "5", 1, kMaxRepeats},
    {kSys, "MenuTimeout", VORLINK_SYS_FIELD(MenuTimeout), "2000", "2000", 1},
    {kSys, "MenuLineTimeout", VORLINK_SYS_FIELD(MenuLineTimeout), "2000", "2000", 1},
    {kSys, "LogFileName", VORLINK_SYS_FIELD(LogFileName), nullptr, nullptr},
    {kSys, "PauseBeforeLoad", VORLINK_SYS_FIELD(PauseBeforeLoad), "1000", "1000", 0},
    {kSys, "FormatFlashTimeout", VORLINK_SYS_FIELD(FormatFlashTimeout), "400000", "400000", 1},
    {kSys, "FullFormatFlash", VORLINK_SYS_FIELD(FullFormatFlash), "1", "1", 0, 1},
    {kSys, "JTimeout", VORLINK_SYS_FIELD(JTimeout), "3000", "3000", 1},
    {kSys, "JSearchTimeout", VORLINK_SYS_FIELD(JSearchTimeout), "700", "700", 1},
    {kSys, "JMaxRepeatCount", VORLINK_SYS_FIELD(JMaxRepeatCount), "3", "5", 1, kMaxRepeats},
    {kSys, "VerifyAll", VORLINK_SYS_FIELD(VerifyAll), "1", "1", 0, 1},
    {kSys, "TftpBlockSize", VORLINK_SYS_FIELD(TftpBlockSize), "512", "512", kMinTftpBlock, kMaxTftpBlock},
};

#undef VORLINK_APP_FIELD
#undef VORLINK_SYS_FIELD

// The parse result is ignored, so a numeric default mistyped in the table would not be reported
// here.
int32_t TableInteger(const char* text) {
  int32_t value = 0;
  TryParseIniInteger(text, value);
  return value;
}

// The table's defaults are well-formed, so SetText never raises for them.
void SetDefaultsOf(TAppParams& params, const char* section) {
  // A row with a null Default is skipped: a reset leaves LogFileName as it was.
  for (const TParamKey& key : kKeys)
    if (std::strcmp(key.Section, section) == 0 && key.Default) params.SetText(key, key.Default);
}

}  // namespace

// For line speeds the limits are not enough: a value between the lowest and highest speed that is
// not in the list is refused as well.
bool TParamKey::InRange(int32_t value) const {
  if (value < Min || value > Max) return false;
  if (Form != TParamForm::LineRate) return true;
  return std::find(std::begin(kLineRates), std::end(kLineRates), value) != std::end(kLineRates);
}

std::string TParamKey::RangeText() const {
  if (Form == TParamForm::Ipv4Address) return "четыре числа от 0 до 255 через точку";
  if (Form == TParamForm::LineRate) {
    std::string rates;
    for (int32_t rate : kLineRates) rates += (rates.empty() ? "" : ", ") + std::to_string(rate);
    return rates;
  }
  // The open upper limit is tested first, which also keeps Min + 1 below from overflowing. Limits
  // 0 and 1 give "0 или 1", and 1 and 32 give "от 1 до 32".
  if (Max == INT32_MAX) return Format("не меньше %d", Min);
  if (Max == Min + 1) return Format("%d или %d", Min, Max);
  return Format("от %d до %d", Min, Max);
}

const std::vector<TParamKey>& AppParamKeys() { return kKeys; }

// Looks at the name alone, not the section, so names must be unique across both sections; the
// first match would hide a later one. The pointer leads into the constant table and must not be
// freed; an unknown name gives null.
const TParamKey* FindAppParamKey(const std::string& name) {
  for (const TParamKey& key : kKeys)
    if (SameIniName(name, key.Name))
      return &key;
  return nullptr;
}

// The constructor reads kKeys, which is filled at program start, so an object must not be created
// by a static initialiser in another source file that may run earlier.
TAppParams::TAppParams() { SetDefaults(); }

void TAppParams::SetDefaultAppParams() { SetDefaultsOf(*this, kApp); }
void TAppParams::SetDefaultSysParams() { SetDefaultsOf(*this, kSys); }

void TAppParams::SetDefaults() {
  SetDefaultAppParams();
  SetDefaultSysParams();
}

std::string TAppParams::GetIniFileName() const {
  return IniFileName.empty() ? GetSettingsFileName() : IniFileName;
}

// The leading :: selects the free function; without it the method would call itself without end.
std::string TAppParams::GetDefaultLogFileName() { return ::GetDefaultLogFileName(); }

void TAppParams::ReadIni() {
  TIniFile ini(GetIniFileName());
  for (const TParamKey& key : kKeys) {
    // A null MissingDefault stands for a default that is only known at run time, the log file
    // name.
    std::string missing = key.MissingDefault ? key.MissingDefault : GetDefaultLogFileName();
    std::visit(
        [&](auto* field) {
          using T = std::remove_pointer_t<decltype(field)>;
          // The branches must be chosen at compile time, because each assignment has to fit the
          // field's own type.
          if constexpr (std::is_same_v<T, std::string>)
            *field = ini.ReadString(key.Section, key.Name, missing);
          else if constexpr (std::is_same_v<T, bool>)
            *field = ini.ReadBool(key.Section, key.Name, TableInteger(missing.c_str()) != 0);
          else
            *field = ReadInRange(ini, key, TableInteger(missing.c_str()));
        },
        key.Field(*this));
  }
}

int32_t TAppParams::ReadInRange(const TIniFile& ini, const TParamKey& key, int32_t missing) {
  // An absent key yields the table's default, which lies within the limits and so passes without a
  // log line. A PortNumber of 40 in the file is logged and becomes 1.
  const int32_t value = ini.ReadInteger(key.Section, key.Name, missing);
  if (key.InRange(value)) return value;
  // A value nobody could have entered (edited by hand, or from an older version).
  GetLogger().Error(Format("Параметр %s: значение %d вне допустимых пределов (%s), взято значение по умолчанию %d",
                           key.Name, value, key.RangeText().c_str(), missing));
  return missing;
}

void TAppParams::WriteIni() {
  // The program's own file may be the first one in the user's settings folder.
  if (IniFileName.empty()) PrepareSettingsFolder();
  TIniFile ini(GetIniFileName());
  // Writes every row, whether or not it was changed. Once saved, the default for a missing key no
  // longer applies: a JMaxRepeatCount of 5 from a reset is read back as 5, not 3.
  for (const TParamKey& key : kKeys) ini.WriteString(key.Section, key.Name, GetText(key));
  ini.UpdateFile();
}

void TAppParams::Load() {
  // Must come before ReadIni: if reading raises halfway, the rows already read keep their file
  // values and the rest keep these defaults.
  SetDefaults();
  try {
    ReadIni();
  } catch (const std::exception& e) {
    GetLogger().Error(std::string("Не удалось прочитать параметры: ") + e.what());
  } catch (...) {
    GetLogger().Error("Не удалось прочитать параметры: ");
  }
}

// Turns a failure into false and a log line instead of an exception. The error pointer may be null
// and is written only on failure; an exception not derived from std::exception leaves the message
// empty.
bool TAppParams::Save(std::string* error) {
  std::string message;
  try {
    WriteIni();
    return true;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  GetLogger().Error("Не удалось записать параметры: " + message);
  if (error) *error = message;
  return false;
}

// Booleans become "1" or "0", the form that SetText and the table's defaults use, so the text of a
// number or Boolean within its limits can be given back to SetText.
std::string TAppParams::GetText(const TParamKey& key) {
  return std::visit(
      [](auto* field) -> std::string {
        using T = std::remove_pointer_t<decltype(field)>;
        if constexpr (std::is_same_v<T, std::string>)
          return *field;
        else if constexpr (std::is_same_v<T, bool>)
          return *field ? "1" : "0";
        else
          return std::to_string(*field);
      },
      key.Field(*this));
}

// Returns the reason why the value cannot be stored, or an empty string when it can. The field is
// visited for its type alone and is not changed.
std::string TAppParams::Refusal(const TParamKey& key, const std::string& value) {
  return std::visit(
      [&](auto* field) -> std::string {
        using T = std::remove_pointer_t<decltype(field)>;
        if constexpr (std::is_same_v<T, std::string>) {
          // A line break would end the key's line in the INI file, and the rest of the value would
          // become a line of its own.
          if (value.find_first_of("\r\n") != std::string::npos)
            return Format("Недопустимое значение параметра %s: перевод строки", key.Name);
          // What the file could not hold as it is given (it would be saved as '?').
          if (!IsUtf8(value)) return Format("Недопустимое значение параметра %s: текст не в кодировке UTF-8", key.Name);
          // The parsed number is dropped; the test needs only the verdict, and SetText stores the
          // address as it was typed.
          uint32_t address = 0;
          if (key.Form == TParamForm::Ipv4Address && !ParseIpv4Address(value, address))
            return Format("Недопустимое значение параметра %s: \"%s\" (допустимо %s)", key.Name, value.c_str(),
                          key.RangeText().c_str());
        } else {
          int32_t number = 0;
          // An integer too large for 32 bits is caught first, so 99999999999 is answered with the
          // permitted range, while "abc" falls through to the message that it is not an integer.
          if (!TryParseIniInteger(value, number) && IsIniIntegerOfAnySize(value))
            return Format("Недопустимое значение параметра %s: %s (допустимо %s)", key.Name, value.c_str(),
                          key.RangeText().c_str());
          if (!TryParseIniInteger(value, number))
            return Format("Недопустимое значение параметра %s: \"%s\" не является целым числом", key.Name,
                          value.c_str());
          // Booleans are held to their row's limits of 0 and 1 here, so "2" is refused rather than
          // taken as true.
          if (!key.InRange(number))
            return Format("Недопустимое значение параметра %s: %d (допустимо %s)", key.Name, number,
                          key.RangeText().c_str());
        }
        return {};
      },
      key.Field(*this));
}

void TAppParams::SetText(const TParamKey& key, const std::string& value) {
  // Checked in full before anything is stored, so a refused value raises and leaves the field as
  // it was.
  const std::string refusal = Refusal(key, value);
  if (!refusal.empty()) throw Exception(refusal);
  std::visit(
      [&](auto* field) {
        using T = std::remove_pointer_t<decltype(field)>;
        if constexpr (std::is_same_v<T, std::string>) {
          *field = value;
        } else {
          int32_t number = 0;
          // The result needs no test, since Refusal has already parsed the same text successfully.
          TryParseIniInteger(value, number);
          *field = static_cast<T>(number);
        }
      },
      key.Field(*this));
}
