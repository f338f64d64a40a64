#pragma once
// Every setting of the program, in two plain records stored in one INI file: the choices
// the wizard remembers (section AppParams) and the tuning values of the settings dialog
// (section SysParams). Only the GUI thread reads or writes them; workers get copies.

#include <climits>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/Exceptions.h"
#include "core/untLogger.h"

struct TAppParamsRec {
  std::string IPAddress;
  std::string SubnetMask;
  int32_t PortNumber = 0;
  bool DHCPEnabled = false;
  int32_t DeviceID = 0;
  int32_t Serial = 0;
  int32_t TaskType = 0;  // 0 boot loader, 1 Windows CE, 2 power board
  int32_t JPortNumber = 0;
  int32_t JBaudrate = 0;
  bool JStopOnFirstFound = false;
  int32_t PwrPortNumber = 0;
  int32_t PwrBaudRate = 0;
  bool PwrStopOnFirstFound = false;
};

// All times in milliseconds.
struct TSysParamsRec {
  bool EnableLog = false;
  int32_t WaitBootMeTimeout = 0;
  int32_t BlockTimeout = 0;
  int32_t MaxRepeatCount = 0;
  int32_t MenuTimeout = 0;
  int32_t MenuLineTimeout = 0;
  std::string LogFileName;  // empty until the first Load
  int32_t PauseBeforeLoad = 0;
  int32_t FormatFlashTimeout = 0;
  bool FullFormatFlash = false;
  int32_t JTimeout = 0;
  int32_t JSearchTimeout = 0;
  int32_t JMaxRepeatCount = 0;
  // Read back every block the boot-loader and power-board writes put in flash; off, only
  // NBoot is read back.
  bool VerifyAll = false;
  // The TFTP block size asked of the terminal (its option acknowledgement decides).
  int32_t TftpBlockSize = 0;
};

class TAppParams;
class TIniFile;

// The settings could not be read or written (raised where a caller must learn of it).
class EAppParamsError : public Exception {
 public:
  using Exception::Exception;
};

// One setting: its INI key, its section and its field. The table of all 28, in the
// order they are written and read, is the one list that the file, the defaults and
// vorlink-cli's settings commands all go by.
using TParamField = std::variant<std::string*, int32_t*, bool*>;
// What a key takes beyond its range: anything of its kind, a line speed of the command
// protocol's devices (kLineRates), or a dotted IPv4 address (ParseIpv4Address).
enum class TParamForm { Any, LineRate, Ipv4Address };
struct TParamKey {
  const char* Section;
  const char* Name;
  TParamField (*Field)(TAppParams& params);
  // Value when the key is missing from the file; nullptr: the default log file.
  const char* MissingDefault;
  // Value of the defaults commands; nullptr: left unchanged.
  const char* Default;
  // The integers the key takes, Min to Max and of the form, and the texts of the form. A
  // value outside them is refused where it is entered (settings dialog, vorlink-cli
  // settings set). In the file an integer outside them is read as MissingDefault, with a
  // log line; a Boolean is true for any integer but 0 (it takes only 0 and 1 where it is
  // entered), and a text is read as it is (the address fields store what they hold while
  // it is being typed; the IP address page refuses it on Next).
  int32_t Min = INT32_MIN;
  int32_t Max = INT32_MAX;
  TParamForm Form = TParamForm::Any;

  bool InRange(int32_t value) const;
  // What is allowed: "от 1 до 32", "не меньше 1", "0 или 1", "2400, 4800, ..., 115200",
  // "четыре числа от 0 до 255 через точку".
  std::string RangeText() const;
};
const std::vector<TParamKey>& AppParamKeys();
// The key of that name, compared without regard to case as the INI file does; or nullptr.
const TParamKey* FindAppParamKey(const std::string& name);

class TAppParams {
 public:
  TAppParams();  // SetDefaults; the file is not touched

  TAppParamsRec AppParams;
  TSysParamsRec SysParams;

  void SetDefaultAppParams();
  // Every SysParams field but LogFileName to the defaults button's value.
  void SetDefaultSysParams();
  void SetDefaults();

  // The settings file: the one named by SetIniFileName, else the program's (<base>.ini).
  std::string GetIniFileName() const;
  void SetIniFileName(const std::string& fileName) { IniFileName = fileName; }
  static std::string GetDefaultLogFileName();

  // Raise on failure (an unreadable or unwritable file).
  void ReadIni();
  void WriteIni();
  // SetDefaults then ReadIni; a failure is logged and the defaults stay.
  void Load();
  // WriteIni; a failure is logged and the values in memory stay. Returns false on failure,
  // with the error's message in *error when given (the wizard ignores it; a command line
  // tool must not report success).
  bool Save(std::string* error = nullptr);

  // A setting as the file holds it: texts as they are, integers in decimal, Booleans 1/0.
  std::string GetText(const TParamKey& key);
  // Why the key does not take value as SetText would get it ("Недопустимое значение
  // параметра ..."), or empty when it does.
  std::string Refusal(const TParamKey& key, const std::string& value);
  // Sets a setting from text: integers decimal or 0x-hexadecimal within the key's range and
  // form, Booleans 0 or 1, texts of the key's form. Raises Exception with the Refusal;
  // the setting is then unchanged.
  void SetText(const TParamKey& key, const std::string& value);

  TLogger& GetLogger() { return Logger.Get(); }

 private:
  int32_t ReadInRange(const TIniFile& ini, const TParamKey& key, int32_t missing);

  std::string IniFileName;
  TLoggerHolder Logger{"TAppParams"};
};
