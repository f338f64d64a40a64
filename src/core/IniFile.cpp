#include "core/IniFile.h"

#include "core/Cp1251.h"
#include "core/Format.h"
#include "platform/Platform.h"

namespace {

const std::string kUtf8Bom = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "[name]" (blanks allowed around and inside the brackets) gives the name.
bool ParseHeader(const std::string& line, std::string& name) {
  std::string t = Trim(line);
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// "key=value"; comment lines start with ';'.
bool ParseKey(const std::string& line, std::string& key, std::string& value) {
  std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '[') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = t.substr(eq + 1);
  return !key.empty();
}

std::string CleanValue(const std::string& raw) {
  std::string v = Trim(raw);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

void CheckName(const char* what, const std::string& name) {
  if (Trim(name).empty() || HasLineBreak(name) || name.find_first_of("=[]") != std::string::npos)
    throw EIniFileError(Format("Недопустимое имя %s INI-файла: \"%s\"", what, name.c_str()));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool SameIniName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

bool TryParseIniInteger(const std::string& text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  if (text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    i += 2;
    uint32_t v = 0;
    size_t digits = text.size() - i;
    if (digits > 8) return false;
    for (; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return false;
      v = v << 4 | static_cast<uint32_t>(d);
    }
    value = static_cast<int32_t>(negative ? 0u - v : v);
    return true;
  }
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool IsIniIntegerOfAnySize(const std::string& text) {
  size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
  const bool hex = text.size() - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
  if (hex) i += 2;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i)
    if (hex ? HexDigit(text[i]) < 0 : text[i] < '0' || text[i] > '9') return false;
  return true;
}

TIniFile::TIniFile(std::string fileName) : FileName(std::move(fileName)) {
  // A missing file reads as an empty one, as the private-profile calls treat it.
  if (!platform::FileExists(FileName) && !platform::DirectoryExists(FileName)) return;
  std::string bytes = platform::ReadWholeFile(FileName);
  // A byte-order mark says UTF-8: UpdateFile's own for a text CP1251 cannot hold, or an
  // editor's (it would otherwise hide the first section's header). What is no UTF-8 after
  // the mark reads as CP1251, as every file did before.
  const bool marked = bytes.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0;
  if (marked) bytes.erase(0, kUtf8Bom.size());
  const std::string text = marked && IsUtf8(bytes) ? bytes : Cp1251ToUtf8(bytes);
  // Lines end in LF with any CRs before it, or in a CR alone: a CR never stays in a value,
  // where it would make every later save of that key fail.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    Lines.push_back(text.substr(start, end - start));
    size_t next = end;
    while (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n') ++next;
    else if (next == end) next = end + 1;
    start = next;
  }
}

size_t TIniFile::FindSection(const std::string& section) const {
  std::string name;
  for (size_t i = 0; i < Lines.size(); ++i)
    if (ParseHeader(Lines[i], name) && SameIniName(name, section)) return i;
  return std::string::npos;
}

size_t TIniFile::SectionEnd(size_t header) const {
  std::string name;
  size_t i = header + 1;
  while (i < Lines.size() && !ParseHeader(Lines[i], name)) ++i;
  return i;
}

size_t TIniFile::FindKey(size_t header, const std::string& key) const {
  std::string k, v;
  size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i)
    if (ParseKey(Lines[i], k, v) && SameIniName(k, key)) return i;
  return std::string::npos;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return FindSection(section) != std::string::npos;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  size_t header = FindSection(section);
  return header != std::string::npos && FindKey(header, key) != std::string::npos;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  size_t header = FindSection(section);
  if (header == std::string::npos) return defaultValue;
  size_t line = FindKey(header, key);
  if (line == std::string::npos) return defaultValue;
  std::string k, v;
  ParseKey(Lines[line], k, v);
  return CleanValue(v);
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key,
                              int32_t defaultValue) const {
  int32_t value;
  return TryParseIniInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  CheckName("секции", section);
  CheckName("ключа", key);
  // A line break would let a value forge further keys or sections.
  if (HasLineBreak(value))
    throw EIniFileError(Format("Недопустимое значение ключа %s: перевод строки", key.c_str()));
  std::string line = key + "=" + value;
  size_t header = FindSection(section);
  if (header == std::string::npos) {
    if (!Lines.empty() && !Trim(Lines.back()).empty()) Lines.emplace_back();
    Lines.push_back("[" + section + "]");
    Lines.push_back(line);
    return;
  }
  size_t existing = FindKey(header, key);
  if (existing != std::string::npos) {
    Lines[existing] = line;
    return;
  }
  // After the section's last non-blank line, so a blank line before the next section stays.
  size_t pos = SectionEnd(header);
  while (pos > header + 1 && Trim(Lines[pos - 1]).empty()) --pos;
  Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(pos), line);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

std::string TIniFile::GetText() const {
  std::string text;
  for (const std::string& line : Lines) text += line + "\r\n";
  return text;
}

void TIniFile::UpdateFile() {
  try {
    // CP1251 as always while it holds every character; otherwise UTF-8 with its mark, so
    // that a folder such as "Müller" is not saved as "M?ller" and lost at the next start.
    // Bytes that are no UTF-8 are '?' in either form (they would make the reader take a
    // UTF-8 file for CP1251).
    const std::string text = ValidUtf8(GetText());
    const std::string bytes = FitsCp1251(text) ? Utf8ToCp1251(text) : kUtf8Bom + text;
    // A file that already holds these bytes is left as it is: a run that changed nothing
    // writes nothing, so it needs no right to write there (Program Files on Windows, where
    // only the elevated wizard may write beside the programs).
    if (platform::FileExists(FileName) && platform::ReadWholeFile(FileName) == bytes) return;
    platform::ReplaceFileContents(FileName, bytes);
  } catch (const std::exception& e) {
    throw EIniFileError(Format("Не удалось записать файл %s: %s", FileName.c_str(), e.what()));
  }
}
