// The run journal: one line per record, quoting, what a reader skips, and the file as it
// grows (mark and header once, appended whole).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/ProgramPaths.h"
#include "core/RunJournal.h"
#include "core/Sha256.h"
#include "support/ReadAll.h"
#include "platform/Platform.h"
#include "support/TestEnv.h"

namespace {

// Serial, MAC and Address are left unset on purpose of the expected line: they show as three empty
// fields. The two files differ in size and in the verified flag, so a mix-up between them would be
// seen.
TRunRecord SampleRecord() {
  TRunRecord r;
  r.Time = "2024-05-17 09:41:07";
  r.Task = "bootloader";
  r.Model = 7;
  r.Port = 4;
  r.Speed = 57600;
  r.Files = {DescribeRunFile("/img/NBoot.bin", std::string(700, 'n'), true),
             DescribeRunFile("/img/EBoot.nb0", "e", false)};
  r.Result = TRunResult::Success;
  r.Message = "Запись выполнена успешно";
  r.DurationMs = 3250;
  r.Version = "1.2.0.0";
  return r;
}

// The path as a record keeps it: absolute on the system that runs the test (Z:\img\... under wine).
std::string Kept(const std::string& path) { return RunFileOf(path).Path; }

// The temporary stream closes at the end of its statement, so the data is in the file before the
// path is returned. Binary mode keeps CR LF as given on every system.
std::string Write(const std::string& folder, const std::string& name, const std::string& data) {
  const std::string path = folder + "/" + name;
  std::ofstream(path, std::ios::binary) << data;
  return path;
}

}  // namespace

// A line has twelve fixed fields, from the time to the version, followed by four for each file:
// path, size, digest and yes or no. The number of files is not stored and has to follow from the
// length of the line.
TEST(RunJournal, ALineReadsBackAsTheRecord) {
  TRunRecord r = SampleRecord();
  const std::string line = JournalLine(r);
  EXPECT_EQ(line,
            "2024-05-17 09:41:07;bootloader;7;4;57600;;;;success;Запись выполнена успешно;3250;1.2.0.0;"
            + Kept("/img/NBoot.bin") + ";700;" + Sha256Hex(std::string(700, 'n')) + ";yes;" + Kept("/img/EBoot.nb0") + ";1;" +
                Sha256Hex("e") + ";no");
  TRunRecord back;
  ASSERT_TRUE(ParseJournalLine(line, back));
  // Writing the parsed record again compares all stored fields at once, so a field lost in parsing
  // shows up here.
  EXPECT_EQ(JournalLine(back), line);
  ASSERT_EQ(back.Files.size(), 2u);
  // The line holds no separate name; it is taken from the path while parsing.
  EXPECT_EQ(back.Files[0].Name, "NBoot.bin");
  EXPECT_TRUE(back.Files[0].Verified);
  EXPECT_EQ(back.Files[1].Bytes, 1);
}

// The semicolon, the quote and the line break would each break up a line if written as they are.
// The first two are kept by quoting the field and doubling its quotes; CR and LF become one blank
// each, so a record stays on one line.
TEST(RunJournal, FieldsThatNeedItAreQuotedAndLineBreaksBecomeBlanks) {
  TRunRecord r = SampleRecord();
  r.Task = "wince";
  r.Files = {RunFileOf("/a;b/NK \"new\".bin")};  // named, never read
  r.Result = TRunResult::Failure;
  r.Message = "Связь есть. Ошибка: \"5\";\r\nповтор";
  r.Serial = "12345";
  r.MAC = "00-1F-02-03-30-39";
  r.Address = " DHCP";
  const std::string line = JournalLine(r);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find(";\"Связь есть. Ошибка: \"\"5\"\";  повтор\";"), std::string::npos) << line;
  // Builds the quoted path by hand, with inner quotes doubled, because the absolute form of the
  // path depends on the system.
  std::string quoted = "\"";
  for (char c : Kept("/a;b/NK \"new\".bin")) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  // Size and digest are empty for a file that was not read, so three semicolons stand between the
  // path and "no". The empty size must read back as -1 and not as 0, which would mean an empty
  // file.
  EXPECT_NE(line.find(";" + quoted + "\";;;no"), std::string::npos) << line;
  TRunRecord back;
  ASSERT_TRUE(ParseJournalLine(line, back));
  // The line break does not come back: the reader sees the two blanks that were written.
  EXPECT_EQ(back.Message, "Связь есть. Ошибка: \"5\";  повтор");
  // The leading blank is part of the value and must survive, so fields are not trimmed on reading.
  EXPECT_EQ(back.Address, " DHCP");
  ASSERT_EQ(back.Files.size(), 1u);
  EXPECT_EQ(back.Files[0].Path, Kept("/a;b/NK \"new\".bin"));
  EXPECT_EQ(back.Files[0].Bytes, -1);
  EXPECT_EQ(back.Result, TRunResult::Failure);
}

TEST(RunJournal, LinesThatAreNoRecordsAreSkipped) {
  // The two cut rows are made from this line. Its first 40 bytes end right after the speed 57600,
  // where an unclosed quote is then added; dropping the last 5 removes ";no" and two digits of the
  // digest, which leaves the last file with three of its four fields.
  const std::string good = JournalLine(SampleRecord());
  const struct {
    const char* Why;
    std::string Line;
  } cases[] = {
      {"the header", JournalHeader()},
      {"empty", ""},
      {"cut inside a quoted field", good.substr(0, 40) + ";\"half"},
      {"cut inside a file's fields", good.substr(0, good.size() - 5)},
      {"an unknown result", "2024-05-17 09:41:07;power;;5;;;;;maybe;x;1;1.0"},
      {"no time", "yesterday;power;;5;;;;;success;x;1;1.0"},
      {"a time of the right shape that is none", "2024-13-17 09:61:07;power;;5;;;;;success;x;1;1.0"},
      {"a word for a number", "2024-05-17 09:41:07;power;;COM5;;;;;success;x;1;1.0"},
  };
  for (const auto& c : cases) {
    TRunRecord r;
    EXPECT_FALSE(ParseJournalLine(c.Line, r)) << c.Why;
  }
}

TEST(RunJournal, TheFileGetsTheMarkAndHeaderOnceAndOnlyGrows) {
  testenv::TTempFolder folder("vorlink-journal-");
  const std::string file = folder.Path + "/" + kJournalFileName;
  TRunRecord first = SampleRecord();
  TRunRecord second = SampleRecord();
  second.Task = "power";
  second.Result = TRunResult::Stopped;
  second.Message = "Операция отменена";
  ASSERT_TRUE(AppendRunRecord(file, first));
  // Read between the two appends, so the second can be shown to leave the earlier bytes as they
  // were and to add one line without a second header.
  const std::string once = testfile::ReadAll(file);
  ASSERT_TRUE(AppendRunRecord(file, second));
  const std::string twice = testfile::ReadAll(file);
  // The three bytes in front are the UTF-8 byte order mark, by which spreadsheet programs
  // recognise the encoding of the Cyrillic text.
  EXPECT_EQ(once, "\xEF\xBB\xBF" + JournalHeader() + "\r\n" + JournalLine(first) + "\r\n");
  EXPECT_EQ(twice, once + JournalLine(second) + "\r\n");
  const std::vector<TRunRecord> records = ReadRunJournal(file);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].Task, "power");
  EXPECT_EQ(records[1].Result, TRunResult::Stopped);
  // A missing folder is reported by the return value, without an exception. It is not created
  // here, unlike the settings folder in a later test.
  EXPECT_FALSE(AppendRunRecord(folder.Path + "/no/such/folder/j.csv", first));
}

TEST(RunJournal, RecordsTheJournalCannotTakeAreCountedAndSaid) {
  testenv::TTempFolder folder("vorlink-journal-");
  // A folder where the file should be: nothing opens it, as with a file that Excel holds.
  const std::string blocked = folder.Path + "/" + kJournalFileName;
  // A directory blocks opening on every system and for every user, which file permissions would
  // not do for an administrator.
  std::filesystem::create_directory(blocked);
  SetRunJournalFile(blocked);
  // Nothing has been tried yet, so there is no loss to report even though the path is already
  // unusable.
  EXPECT_EQ(RunJournalLoss(), "");
  EXPECT_FALSE(AppendRunRecord(SampleRecord()));
  EXPECT_FALSE(AppendRunRecord(SampleRecord()));
  // Two refused records must be counted as 2, with the path in the text so that the user can find
  // the file.
  EXPECT_EQ(RunJournalLoss(), "В журнал " + blocked +
                                  " не внесено записей о запусках: 2 (файл открыт в другой программе или недоступен "
                                  "для записи)");
  // A journal set anew counts anew, and one that takes its records has nothing to say.
  SetRunJournalFile(folder.Path + "/other.csv");
  EXPECT_TRUE(AppendRunRecord(SampleRecord()));
  EXPECT_EQ(RunJournalLoss(), "");
  // The journal path is shared by the whole process, so it must not keep pointing into the
  // temporary folder after this test.
  SetRunJournalFile("");
}

TEST(RunJournal, ARecordBeforeTheFirstSaveMakesTheSettingsFolder) {
  testenv::TTempFolder folder("vorlink-journal-");
  // Neither config nor vorlink exists yet, so appending has to create both before it can open the
  // file.
  const std::string settings = folder.Path + "/config/vorlink";
  const std::string previous = platform::GetEnv("VORLINK_HOME");
  testenv::Set("VORLINK_HOME", settings);
  EXPECT_TRUE(AppendRunRecord(JournalFileBeside(GetSettingsFileName()), SampleRecord()));
  EXPECT_EQ(ReadRunJournal(settings + "/" + kJournalFileName).size(), 1u);
  // Puts the variable back as it was, and unsets it where it was unset, so later tests find the
  // usual settings folder.
  if (previous.empty()) testenv::Unset("VORLINK_HOME"); else testenv::Set("VORLINK_HOME", previous);
}

TEST(RunJournal, ATornLastLineIsSkippedAndTheNextRecordStartsALineOfItsOwn) {
  testenv::TTempFolder folder("vorlink-journal-");
  const std::string whole = JournalLine(SampleRecord()) + "\r\n";
  // The torn line is the first 60 bytes of a record: it breaks off four Cyrillic letters into the
  // message and has no line end, as after a write that was interrupted.
  const std::string file = Write(folder.Path, kJournalFileName, "\xEF\xBB\xBF" + JournalHeader() + "\r\n" + whole +
                                                                    whole.substr(0, 60));
  EXPECT_EQ(ReadRunJournal(file).size(), 1u);
  ASSERT_TRUE(AppendRunRecord(file, SampleRecord()));
  // Written straight after the torn bytes, the new record would become part of that broken line
  // and the count would stay at 1. A line end has to go in first.
  EXPECT_EQ(ReadRunJournal(file).size(), 2u);
}

TEST(RunJournal, EndingARecordSetsResultAndTakesBackUnprovenVerification) {
  TRunRecord r = BeginRunRecord("bootloader", 7, 4, 57600);
  // 19 is the length of a full stamp such as "2024-05-17 09:41:07".
  EXPECT_EQ(r.Time.size(), 19u);
  EXPECT_FALSE(r.Version.empty());
  r.Files = {DescribeRunFile("/img/NBoot.bin", "n", true)};
  // A copy, so that both endings start from the same record with its file marked as verified.
  TRunRecord stopped = r;
  // The run was stopped, so the flag set in advance no longer holds and is cleared; the successful
  // ending below keeps it.
  EndRunRecord(stopped, false, true, "Операция отменена");
  EXPECT_EQ(stopped.Result, TRunResult::Stopped);
  EXPECT_FALSE(stopped.Files[0].Verified);
  EndRunRecord(r, true, false, "Запись выполнена успешно");
  EXPECT_EQ(r.Result, TRunResult::Success);
  EXPECT_TRUE(r.Files[0].Verified);
  EXPECT_GE(r.DurationMs, 0);
}

TEST(RunJournal, AFileThatCannotBeReadIsNamedOnly) {
  testenv::TTempFolder folder("vorlink-journal-");
  // This overload takes no data and reads the file itself. A file it cannot open still gives a
  // record with its name, with -1 for the size and no digest.
  const TRunFile missing = DescribeRunFile(folder.Path + "/QvPwr.bin", false);
  EXPECT_EQ(missing.Name, "QvPwr.bin");
  EXPECT_EQ(missing.Bytes, -1);
  EXPECT_EQ(missing.Sha256, "");
  const TRunFile present = DescribeRunFile(Write(folder.Path, "QvPwr.bin", "abc"), false);
  EXPECT_EQ(present.Bytes, 3);
  EXPECT_EQ(present.Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}
