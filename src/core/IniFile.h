#pragma once
// INI files read and written with the Windows private-profile rules the settings and the
// device catalogue rely on:
//  - section and key names are found without regard to case (the first match wins);
//  - values are trimmed and one pair of surrounding quotation marks is removed;
//  - integers are decimal or 0x-hexadecimal, anything else gives the default;
//  - Booleans are written as 1 and 0 and read as "any integer but 0";
//  - a key present with an empty value reads as empty text, not as the default;
//  - lines end in CR LF, LF or CR (a stray CR never stays in a value).
// Writing keeps every other section, key and comment. The file is read once, when the
// object is made, and written whole by UpdateFile through a temporary file and a rename,
// so a crash or a full disk never leaves half a settings file behind.
// The file holds CP1251 bytes, or, when its text has a character CP1251 lacks, UTF-8 after
// a byte-order mark; a file that starts with the mark is read as UTF-8 when it is UTF-8
// throughout, as CP1251 otherwise. Names and values here are UTF-8.
// One object belongs to one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Exceptions.h"

class EIniFileError : public Exception {
 public:
  using Exception::Exception;
};

// The integer rule of the INI files: optional sign, then decimal digits within 32 bits,
// or "0x"/"0X" and up to eight hexadecimal digits (taken as the 32-bit pattern).
bool TryParseIniInteger(const std::string& text, int32_t& value);
// The same form without the 32-bit limit: "99999999999" is an integer, only too large.
bool IsIniIntegerOfAnySize(const std::string& text);

// Section and key names compare without regard to (ASCII) case.
bool SameIniName(const std::string& a, const std::string& b);

class TIniFile {
 public:
  // Reads the file; a missing file is an empty one. Raises when it exists but cannot be read.
  explicit TIniFile(std::string fileName);

  const std::string& GetFileName() const { return FileName; }

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue) const;
  bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;

  // Change the text in memory; raise EIniFileError for a name or value that the format
  // cannot hold (a line break, a name with '=' or brackets).
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int32_t value);
  void WriteBool(const std::string& section, const std::string& key, bool value);

  // Writes the whole file (CR LF lines; CP1251, else UTF-8 with its mark) unless it holds
  // those bytes already. Raises EIniFileError on failure; the file on disk is then the old
  // one, untouched.
  void UpdateFile();

  // The text as UpdateFile would write it, before the code page conversion.
  std::string GetText() const;

 private:
  // Index of the section's header line, or npos.
  size_t FindSection(const std::string& section) const;
  // Index of the key's line inside the section that starts at header, or npos.
  size_t FindKey(size_t header, const std::string& key) const;
  // One past the last line of the section that starts at header.
  size_t SectionEnd(size_t header) const;

  std::string FileName;
  std::vector<std::string> Lines;
};
