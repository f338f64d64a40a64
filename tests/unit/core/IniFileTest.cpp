/*
 * Checks TIniFile as an in-memory copy of a file: the constructor reads it, the Write methods
 * change the copy, and UpdateFile puts it on disk. Most tests compare exact bytes or open a second
 * object, so they see what was really stored and not what the first object remembers. Failures are
 * forced by placing a folder where a file is needed or by naming a missing parent folder.
 */
#include "core/IniFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "unit/core/CoreTestSupport.h"

namespace {

class IniFile : public testing::Test {
 protected:
  TTempHome Home;
  // Built from Home, so it must be declared after it. It is a name only: a test that needs the
  // file to exist writes it first.
  std::string Path = Home.File("test.ini");
};

// A missing file is not an error: every read gives the caller's default, and neither opening nor
// reading creates the file.
TEST_F(IniFile, MissingFileReadsAsEmptyAndIsNotCreated) {
  TIniFile ini(Path);
  EXPECT_EQ(ini.ReadString("A", "k", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("A", "k", 42), 42);
  EXPECT_TRUE(ini.ReadBool("A", "k", true));
  EXPECT_FALSE(ini.SectionExists("A"));
  EXPECT_FALSE(Exists(Path));
}

// Names match in any case, blanks around key and value are trimmed, and the line splits at its
// first equals sign, so Eq=a=b gives a=b. When a key or section occurs twice, the first one
// counts.
TEST_F(IniFile, ReadsWithPrivateProfileRules) {
  WriteBytes(Path,
             "; comment=1\r\n"
             "[ Params ]\r\n"
             "  Spaced  =   some value  \r\n"
             "Quoted=\"  inner  \"\r\n"
             "Single='x'\r\n"
             "HalfQuoted=\"x\r\n"
             "Empty=\r\n"
             "Eq=a=b\n"  // LF only is fine too
             "Dup=first\r\n"
             "dup=second\r\n"
             "[params]\r\n"
             "Later=never\r\n"
             "[Other]\r\n"
             "Spaced=other\r\n");
  TIniFile ini(Path);
  EXPECT_EQ(ini.ReadString("PARAMS", "spaced", ""), "some value");
  // One matching pair of quotes is removed after trimming, which is how a value keeps blanks at
  // its ends. The unpaired quote of HalfQuoted stays part of the text.
  EXPECT_EQ(ini.ReadString("Params", "Quoted", ""), "  inner  ");
  EXPECT_EQ(ini.ReadString("Params", "Single", ""), "x");
  EXPECT_EQ(ini.ReadString("Params", "HalfQuoted", ""), "\"x");
  // Present but empty reads as empty, not as the default.
  EXPECT_TRUE(ini.ValueExists("Params", "Empty"));
  EXPECT_EQ(ini.ReadString("Params", "Empty", "def"), "");
  EXPECT_EQ(ini.ReadString("Params", "Eq", ""), "a=b");
  EXPECT_EQ(ini.ReadString("Params", "DUP", ""), "first");
  // The first section of a name is the one used.
  EXPECT_EQ(ini.ReadString("Params", "Later", "def"), "def");
  EXPECT_EQ(ini.ReadString("Other", "Spaced", ""), "other");
  EXPECT_EQ(ini.ReadString("Params", "; comment", "def"), "def");
}

// Value has a meaning only when Valid is true. The test does not look at it for refused texts.
struct TIntegerCase {
  const char* Text;
  bool Valid;
  int32_t Value;
};

class IniInteger : public testing::TestWithParam<TIntegerCase> {};

TEST_P(IniInteger, DecimalOrHexElseDefault) {
  const TIntegerCase& c = GetParam();
  // No row expects this number, so a parser that reports success without storing a result fails.
  int32_t value = -777;
  EXPECT_EQ(TryParseIniInteger(c.Text, value), c.Valid) << c.Text;
  if (c.Valid) {
    EXPECT_EQ(value, c.Value) << c.Text;
  }
}

// Hexadecimal may fill all 32 bits, so 0xFFFFFFFF gives -1, while 0x100000000 needs a 33rd bit and
// is refused. Decimal must fit the signed range, so 2147483648, one past the maximum, is refused
// too. Trailing characters spoil the whole number: 12abc is not 12.
INSTANTIATE_TEST_SUITE_P(
    Table, IniInteger,
    testing::Values(TIntegerCase{"0", true, 0}, TIntegerCase{"115200", true, 115200},
                    TIntegerCase{"-5", true, -5}, TIntegerCase{"+5", true, 5},
                    TIntegerCase{"0x1F", true, 31}, TIntegerCase{"0X1f", true, 31},
                    TIntegerCase{"0xFFFFFFFF", true, -1}, TIntegerCase{"2147483647", true, INT32_MAX},
                    TIntegerCase{"-2147483648", true, INT32_MIN}, TIntegerCase{"2147483648", false, 0},
                    TIntegerCase{"0x100000000", false, 0}, TIntegerCase{"", false, 0},
                    TIntegerCase{"yes", false, 0}, TIntegerCase{"12abc", false, 0},
                    TIntegerCase{"0x", false, 0}, TIntegerCase{"1 2", false, 0},
                    TIntegerCase{"-", false, 0}));

// Yes is read with both defaults to show that the default alone decides. Two, Zero and Hex are
// read with the opposite default, so a right answer has to come from the text.
TEST_F(IniFile, BooleansAreAnyNonZeroIntegerElseTheDefault) {
  WriteBytes(Path, "[S]\r\nYes=yes\r\nTwo=2\r\nZero=0\r\nHex=0x10\r\nEmpty=\r\n");
  TIniFile ini(Path);
  EXPECT_TRUE(ini.ReadBool("S", "Yes", true));
  EXPECT_FALSE(ini.ReadBool("S", "Yes", false));
  EXPECT_TRUE(ini.ReadBool("S", "Two", false));
  EXPECT_FALSE(ini.ReadBool("S", "Zero", true));
  EXPECT_TRUE(ini.ReadBool("S", "Hex", false));
  EXPECT_TRUE(ini.ReadBool("S", "Empty", true));
  EXPECT_EQ(ini.ReadInteger("S", "Empty", 9), 9);
}

TEST_F(IniFile, WritingKeepsEverythingElseAndReplacesWhole) {
  WriteBytes(Path,
             "; kept comment\r\n"
             "[First]\r\n"
             "Keep=1\r\n"
             "Change=old\r\n"
             "\r\n"
             "[Second]\r\n"
             "Other=x\r\n");
  TIniFile ini(Path);
  // Finds the existing section and key regardless of case. The section header keeps its spelling,
  // but the key's line is replaced whole and takes the new one.
  ini.WriteString("first", "CHANGE", "new");
  // A new key goes after the last key of its section, before the blank line that separates the
  // next section.
  ini.WriteInteger("First", "Added", -3);
  ini.WriteBool("Third", "Flag", true);
  ini.WriteBool("Third", "Off", false);
  ini.UpdateFile();
  EXPECT_EQ(testfile::ReadAll(Path),
            "; kept comment\r\n"
            "[First]\r\n"
            "Keep=1\r\n"
            "CHANGE=new\r\n"
            "Added=-3\r\n"
            "\r\n"
            "[Second]\r\n"
            "Other=x\r\n"
            "\r\n"
            "[Third]\r\n"
            "Flag=1\r\n"
            "Off=0\r\n");
  // UpdateFile writes through this temporary name, and nothing may be left of it after success.
  EXPECT_FALSE(Exists(Path + ".tmp"));
}

// The file stays CP1251 while CP1251 holds its whole text; a character it lacks makes the
// whole file UTF-8 after a byte-order mark, and the next reading gives the text back.
TEST_F(IniFile, FileIsCp1251UnlessATextNeedsUtf8) {
  const struct {
    const char* Name;
    std::string Before;  // the file as found, or empty
    std::string Folder;  // the value written
    std::string File;    // the file as UpdateFile leaves it
    std::string ReadBack;
  } cases[] = {
      {"Cyrillic and the euro sign", "", "C:\\Образы €", "[S]\r\nFolder=C:\\\xCE\xE1\xF0\xE0\xE7\xFB \x88\r\n",
       "C:\\Образы €"},
      {"a letter CP1251 lacks", "", "/tmp/q2/Bilder-Müller",
       "\xEF\xBB\xBF[S]\r\nFolder=/tmp/q2/Bilder-M\xC3\xBCller\r\n", "/tmp/q2/Bilder-Müller"},
      {"the other lines go over to UTF-8 too", "; \xCE\xE1\xF0\xE0\xE7\xFB\r\n[S]\r\nOld=\xC6\r\n", "C:\\Users\\Jürgen ✓",
       "\xEF\xBB\xBF; Образы\r\n[S]\r\nOld=Ж\r\nFolder=C:\\Users\\Jürgen ✓\r\n", "C:\\Users\\Jürgen ✓"},
      {"back to CP1251 once every text fits", "\xEF\xBB\xBF[S]\r\nFolder=/tmp/Müller\r\nOld=Ж\r\n", "/tmp/Мюллер",
       "[S]\r\nFolder=/tmp/\xCC\xFE\xEB\xEB\xE5\xF0\r\nOld=\xC6\r\n", "/tmp/Мюллер"},
      // A broken sequence is '?' in either form, so the reader still finds UTF-8 throughout.
      {"bytes that are no UTF-8 beside a letter CP1251 lacks", "", "ü\xC0\x8A\xD0",
       "\xEF\xBB\xBF[S]\r\nFolder=\xC3\xBC???\r\n", "ü???"},
      {"bytes that are no UTF-8 alone", "", "Ж\xC0\x8A", "[S]\r\nFolder=\xC6??\r\n", "Ж??"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows share one path, and an empty Before stands for no file at all, so the previous
    // row's file has to go first.
    std::filesystem::remove(Path);
    if (!c.Before.empty()) WriteBytes(Path, c.Before);
    TIniFile ini(Path);
    ini.WriteString("S", "Folder", c.Folder);
    // The encoding is chosen anew from the whole text at this point. Replacing /tmp/Müller by
    // /tmp/Мюллер removes the last letter CP1251 lacks, so the mark disappears and Ж shrinks to
    // the single byte C6.
    ini.UpdateFile();
    EXPECT_EQ(testfile::ReadAll(Path), c.File);
    TIniFile again(Path);
    EXPECT_EQ(again.ReadString("s", "folder", ""), c.ReadBack);
  }
}

// What files already hold reads as it always did; only a marked file that is UTF-8
// throughout reads as UTF-8.
TEST_F(IniFile, ByteOrderMarkDecidesTheCodePage) {
  // The bytes D0 BC C3 BC are valid UTF-8, yet without a mark they read as four CP1251 characters.
  // In the opposite case, a mark before bytes that are not UTF-8, the mark is dropped and the rest
  // reads as CP1251.
  const struct {
    const char* Name;
    std::string File;
    std::string Value;
  } cases[] = {
      {"CP1251", "[S]\r\nK=\xCE\xE1\xF0\xE0\xE7\r\n", "Образ"},
      {"CP1251 bytes that look like UTF-8", "[S]\r\nK=\xD0\xBC\xC3\xBC\r\n", "РјГј"},
      {"UTF-8 after the mark", "\xEF\xBB\xBF[S]\r\nK=Образ Müller\r\n", "Образ Müller"},
      {"mark before CP1251", "\xEF\xBB\xBF[S]\r\nK=\xCE\xE1\xF0\xE0\xE7\r\n", "Образ"},
      {"mark before ASCII", "\xEF\xBB\xBF[S]\r\nK=x\r\n", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(Path, c.File);
    EXPECT_EQ(TIniFile(Path).ReadString("S", "K", "?"), c.Value);
  }
}

TEST_F(IniFile, FailedWriteRaisesAndLeavesTheOldFile) {
  WriteBytes(Path, "[S]\r\nK=old\r\n");
  // A folder where the temporary file would go makes the write fail.
  std::filesystem::create_directory(Path + ".tmp");
  TIniFile ini(Path);
  ini.WriteString("S", "K", "new");
  EXPECT_THROW(ini.UpdateFile(), EIniFileError);
  // The old content must survive in full, which holds because the failure comes at the temporary
  // file, before the real one is touched.
  EXPECT_EQ(testfile::ReadAll(Path), "[S]\r\nK=old\r\n");

  // Opening a path in a missing folder succeeds like any missing file. The error appears when
  // UpdateFile tries to write.
  TIniFile nowhere(Home.File("missing-folder/x.ini"));
  nowhere.WriteString("S", "K", "v");
  EXPECT_THROW(nowhere.UpdateFile(), EIniFileError);
}

TEST_F(IniFile, AFileThatWouldNotChangeIsNotWrittenAgain) {
  TIniFile first(Path);
  first.WriteString("S", "K", "C:\\Образы");
  first.UpdateFile();
  const std::string bytes = testfile::ReadAll(Path);
  // From here on any write fails, as in a folder the user may not write to.
  std::filesystem::create_directory(Path + ".tmp");
  TIniFile same(Path);
  // Writing the value already present leaves the text as it was, so UpdateFile has nothing to
  // store and does not run into the blocked temporary name.
  same.WriteString("S", "K", "C:\\Образы");
  EXPECT_NO_THROW(same.UpdateFile());
  EXPECT_EQ(testfile::ReadAll(Path), bytes);
  // A real change makes the same object fail, which proves that the earlier success came from
  // skipping the write.
  same.WriteString("S", "K", "C:\\Другие");
  EXPECT_THROW(same.UpdateFile(), EIniFileError);
  EXPECT_EQ(testfile::ReadAll(Path), bytes);
  // A file that is missing is written even with nothing in it.
  TIniFile empty(Home.File("empty.ini"));
  empty.UpdateFile();
  EXPECT_TRUE(Exists(Home.File("empty.ini")));
}

TEST_F(IniFile, UnreadableFileRaisesOnOpen) {
  std::filesystem::create_directory(Path);
  // The object needs a name here: TIniFile(Path) alone as a statement would declare a new variable
  // called Path.
  EXPECT_THROW(TIniFile ini(Path), Exception);
}

// WriteString itself refuses a line break in the value, an equals sign in the key, a closing
// bracket in the section and an empty key, since each would make the line read back as something
// else.
TEST_F(IniFile, RefusesTextThatWouldForgeLines) {
  TIniFile ini(Path);
  EXPECT_THROW(ini.WriteString("S", "K", "x\r\n[Other]\r\nEvil=1"), EIniFileError);
  EXPECT_THROW(ini.WriteString("S", "K=1", "x"), EIniFileError);
  EXPECT_THROW(ini.WriteString("S]", "K", "x"), EIniFileError);
  EXPECT_THROW(ini.WriteString("S", "", "x"), EIniFileError);
  // A refused write leaves no trace in the copy, not even a header for the new section S.
  EXPECT_EQ(ini.GetText(), "");
}

}  // namespace
