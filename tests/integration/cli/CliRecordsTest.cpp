// What vorlink-cli leaves for scripts and for the service centre's records, against
// vorlink-sim: --json parsed line by line by an independent JSON reader, the digests
// checked against sha256sum, the closing lines, and the journal (one whole record per run,
// a failed and a stopped one included, whole lines after a kill -9).

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/ReadAll.h"
#include "support/SimJobs.h"

namespace {

using jobstest::NowMs;
using jobstest::Pattern;
using jobstest::RunCli;
using jobstest::TCliRun;
using jobstest::TJobsSim;
using nlohmann::json;

// sha256sum's digest of the file: a peer that shares no code with the program.
std::string Sha256Sum(const std::string& path) {
  // The path stands between single quotes for the shell, so it must not contain one itself; the
  // temporary paths used here have none.
  FILE* pipe = popen(("sha256sum '" + path + "'").c_str(), "r");
  // Room for 64 hex digits and the terminating zero, which the initializer has already put in
  // place.
  char digest[65] = {};
  // A pipe that did not open or gave fewer than 64 characters yields an empty string, which cannot
  // match a real digest, so a missing sha256sum shows up as a failed comparison.
  if (!pipe || std::fread(digest, 1, 64, pipe) != 64) digest[0] = 0;
  if (pipe) pclose(pipe);
  return digest;
}

// Every stdout line as one JSON object with an "event"; the last must be the result.
std::vector<json> Events(const TCliRun& run) {
  std::vector<json> events;
  for (const std::string& line : run.Lines) {
    // The last argument turns exceptions off: a line that is not JSON comes back as a discarded
    // value, is reported with its text and skipped, and the remaining lines are still checked.
    json event = json::parse(line, nullptr, false);
    EXPECT_FALSE(event.is_discarded()) << "not JSON: " << line;
    if (event.is_discarded()) continue;
    EXPECT_TRUE(event.is_object() && event.contains("event")) << line;
    events.push_back(event);
  }
  // EXPECT and not ASSERT, because an ASSERT macro can only be used in a function that returns
  // void.
  EXPECT_FALSE(events.empty()) << run.Out << run.Err;
  if (!events.empty()) {
    EXPECT_EQ(events.back().value("event", ""), "result") << run.Out;
  }
  return events;
}

// The progress events: their counters only ever grow, and the bytes stay within the total.
void CheckProgress(const std::vector<json>& events, int expectedMax) {
  // Starting at -1 lets a first position of 0 pass. If there is no progress event at all, last
  // stays at -1 and both checks after the loop fail.
  int last = -1, seen = 0;
  for (const json& e : events) {
    if (e["event"] != "progress") continue;
    ++seen;
    // A failed ASSERT leaves this function but not the test that called it. It keeps the get calls
    // below from throwing on a value of another type.
    ASSERT_TRUE(e["position"].is_number_integer() && e["max"].is_number_integer() && e["percent"].is_number_integer());
    // A position that repeats is accepted; a step back is not.
    EXPECT_GE(e["position"].get<int>(), last);
    last = e["position"];
    EXPECT_LE(e["bytes"].get<int64_t>(), e["total_bytes"].get<int64_t>());
    EXPECT_TRUE(e["rate_bps"].is_null() || e["rate_bps"].is_number());
    // The null test has to come first, since get<double> throws on null. Both figures may be null
    // while there is nothing yet to reckon them from.
    EXPECT_TRUE(e["eta_s"].is_null() || e["eta_s"].get<double>() >= 0);
    EXPECT_TRUE(e["message"].is_string());
  }
  EXPECT_GT(seen, 0);
  // The last position reported must be the full step count, so a bar that stops one step short of
  // the end fails here.
  EXPECT_EQ(last, expectedMax);
}

// Gives each test a home folder of its own, so the journal starts out absent and the record counts
// in the tests are exact. JournalRecords reads the journal back through the program's own journal
// command, while Journal gives the path for tests that look at the raw bytes.
struct CliRecordsTest : ::testing::Test {
  void SetUp() override {
    // An array and not a string literal, because mkdtemp writes the chosen name over the X
    // characters.
    char tmpl[] = "/tmp/vorlink-cli-records-XXXXXX";
    Home = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(Home); }
  std::string Journal() const { return Home + "/vorlink-journal.csv"; }
  // Starts another vorlink-cli in the same home, so it sees what the earlier runs left on disk.
  // The filter goes after --json unchanged; a filter that matches nothing must still exit with 0
  // and gives an empty list.
  std::vector<json> JournalRecords(const std::vector<std::string>& filter = {}) {
    std::vector<std::string> args{"journal", "--json"};
    args.insert(args.end(), filter.begin(), filter.end());
    TCliRun run = RunCli(Home, args);
    EXPECT_EQ(run.Code, 0) << run.Err;
    std::vector<json> records;
    // Unlike Events, this parse throws on a line that is not JSON, which ends the test as failed.
    for (const std::string& line : run.Lines) records.push_back(json::parse(line));
    return records;
  }
  std::string Home;
};

TEST_F(CliRecordsTest, PowerJsonIsOneEventALineAndTheResultNamesTheFileByItsDigest) {
  // At 115200 baud with --pace the run takes long enough for a rate to be measured; the loop over
  // the events below depends on that.
  TJobsSim sim({"--power", "5", "--baud", "5=115200", "--pace"});
  const std::string image = sim.WriteFile("QvPwr.bin", Pattern(6000, 5));
  TCliRun run = RunCli(Home, {"power", "--json", "--port", "5", "--baud", "115200", "--file", image});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  const std::vector<json> events = Events(run);
  CheckProgress(events, 96);  // 6000 bytes in 256-byte pages: 24 pages of two blocks, written and read back
  // The paced line takes about half a second: a rate and a time left were shown on the way.
  bool rated = false;
  // One event with a number is enough, as the rate may be null in others.
  for (const json& e : events) rated = rated || (e["event"] == "progress" && e["rate_bps"].is_number());
  EXPECT_TRUE(rated);
  const json& result = events.back();
  EXPECT_EQ(result["success"], true);
  EXPECT_EQ(result["stopped"], false);
  EXPECT_EQ(result["message"], "Запись выполнена успешно");
  EXPECT_GT(result["seconds"].get<double>(), 0);
  ASSERT_EQ(result["files"].size(), 1u);
  EXPECT_EQ(result["files"][0]["name"], "QvPwr.bin");
  EXPECT_EQ(result["files"][0]["path"], image);
  // The size and the digest are those of the file as it lies on disk, 6000 bytes, and not of the
  // 24 full pages (6144 bytes) that the progress counts.
  EXPECT_EQ(result["files"][0]["bytes"], 6000);
  EXPECT_EQ(result["files"][0]["sha256"], Sha256Sum(image));
  EXPECT_EQ(result["files"][0]["verified"], true);
}

TEST_F(CliRecordsTest, BootloaderJsonNamesBothImagesAndWhichWasReadBack) {
  TJobsSim sim({"--jtag", "4", "--baud", "4=57600"});
  const std::string nboot = sim.WriteFile("NBoot.bin", Pattern(700, 1));
  const std::string eboot = sim.WriteFile("EBoot.nb0", Pattern(100, 2));
  // --no-verify: NBoot is read back, EBoot not.
  TCliRun run = RunCli(Home, {"bootloader", "--json", "--port", "4", "--baud", "57600", "--nboot", nboot, "--eboot",
                              eboot, "--no-verify"});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  const std::vector<json> events = Events(run);
  // 11 erases, 8 blocks of NBoot written and 8 read back, and 4 blocks of EBoot written make 31;
  // with the read-back of EBoot it would be 35.
  CheckProgress(events, 31);
  const json& files = events.back()["files"];
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]["sha256"], Sha256Sum(nboot));
  EXPECT_EQ(files[0]["verified"], true);
  EXPECT_EQ(files[1]["sha256"], Sha256Sum(eboot));
  // Again the file's own length, although 100 bytes are padded to 512 for writing.
  EXPECT_EQ(files[1]["bytes"], 100);
  EXPECT_EQ(files[1]["verified"], false);
}

TEST_F(CliRecordsTest, SeveralPortsGiveEventsByPortAndOneResultWithEachPortsEnd) {
  TJobsSim sim({"--power", "5", "--silent", "6"});
  const std::string image = sim.WriteFile("QvPwr.bin", Pattern(1000, 5));
  // COM6 never answers, so it fails after a single 200 ms try while COM5 is being written.
  TCliRun run =
      RunCli(Home, {"power", "--json", "--port", "5,6", "--file", image, "--timeout", "200", "--repeats", "1"});
  EXPECT_EQ(run.Code, 1) << run.Out << run.Err;
  const std::vector<json> events = Events(run);
  for (const json& e : events) {
    if (e["event"] == "progress") {
      // Events of the two ports may be mixed in any order, so the port number is what tells a
      // reader whose progress it is.
      EXPECT_TRUE(e["port"] == 5 || e["port"] == 6) << e;
    }
  }
  const json& result = events.back();
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["message"], "Успешно: 1 из 2");
  // With several ports the files are listed inside each port's entry. The size is checked first
  // because the entries are then read by index.
  ASSERT_EQ(result["ports"].size(), 2u);
  EXPECT_EQ(result["ports"][0]["port"], 5);
  EXPECT_EQ(result["ports"][0]["success"], true);
  EXPECT_EQ(result["ports"][0]["files"][0]["sha256"], Sha256Sum(image));
  EXPECT_EQ(result["ports"][1]["success"], false);
  EXPECT_EQ(result["ports"][1]["message"], "Нет связи");
  EXPECT_EQ(JournalRecords().size(), 2u) << "each port's run is recorded";
}

TEST_F(CliRecordsTest, ThePlainEndIsTheClosingLineThenTheFinalMessage) {
  TJobsSim sim({"--power", "5"});
  const std::string image = sim.WriteFile("QvPwr.bin", Pattern(2048, 4));
  TCliRun run = RunCli(Home, {"power", "--port", "5", "--file", image});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  // The test reads three lines back from the end, so there must be at least three.
  ASSERT_GE(run.Lines.size(), 3u);
  // 2048 bytes are 8 pages of two blocks: 16 written and 16 read back.
  EXPECT_EQ(run.Lines[run.Lines.size() - 3], "блок 32/32  100%  Запись выполнена успешно");
  const std::string& closing = run.Lines[run.Lines.size() - 2];
  // A search from position 0 tests how the line starts. The last digit of the time is left out,
  // since it depends on how fast the machine is.
  EXPECT_EQ(closing.rfind("QvPwr.bin: 2 048 байт, 0:0", 0), 0u) << closing;
  // The text looked for begins at the unit of the rate, so the measured figure before it is free
  // to vary.
  EXPECT_NE(closing.find(" КБ/с, проверено, sha256 " + Sha256Sum(image)), std::string::npos) << closing;
  EXPECT_EQ(run.LastLine, "Запись выполнена успешно");
}

TEST_F(CliRecordsTest, AFailedAndAStoppedRunGiveSuccessFalseAndTheirTexts) {
  TJobsSim sim({"--silent", "5", "--jtag", "4", "--fault", "4=silence:6"});
  const std::string image = sim.WriteFile("QvPwr.bin", Pattern(512, 6));
  TCliRun failed = RunCli(Home, {"power", "--json", "--port", "5", "--file", image, "--timeout", "200", "--repeats", "1"});
  EXPECT_EQ(failed.Code, 1) << failed.Out << failed.Err;
  // Copied, not bound to a reference: the vector that Events returns is gone at the end of this
  // statement.
  json result = Events(failed).back();
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["stopped"], false);
  EXPECT_EQ(result["message"], "Нет связи");
  EXPECT_EQ(result["files"][0]["sha256"], Sha256Sum(image)) << "a failed run still names its image";

  const std::string nboot = sim.WriteFile("NBoot.bin", Pattern(512, 3));
  const std::string eboot = sim.WriteFile("EBoot.nb0", Pattern(100, 2));
  TCliRun stopped = RunCli(Home,
                           {"bootloader", "--json", "--port", "4", "--baud", "9600", "--nboot", nboot, "--eboot", eboot,
                            "--timeout", "8000", "--repeats", "1"},
                           [&](int pid) {
                             // Waits for the sixth command, the one that COM4 leaves unanswered.
                             // The 10 s limit keeps the test from hanging if the program never
                             // gets that far; the checks after the run then fail.
                             for (int64_t until = NowMs() + 10000; sim.Frames(4).size() < 6 && NowMs() < until;)
                               std::this_thread::sleep_for(std::chrono::milliseconds(10));
                             // Gives the program time to settle into its wait for the missing
                             // answer, so that the signal has to break a wait of up to 8 s.
                             std::this_thread::sleep_for(std::chrono::milliseconds(200));
                             kill(pid, SIGINT);
                           });
  // 130 is the shell's convention for a program ended by SIGINT, 128 + 2, and sets a stopped run
  // apart from a failed one (1).
  EXPECT_EQ(stopped.Code, 130) << stopped.Out << stopped.Err;
  result = Events(stopped).back();
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["stopped"], true);
  EXPECT_EQ(result["message"], "Операция отменена");

  // A command's own failure before any run is a result too.
  TCliRun missing = RunCli(Home, {"power", "--json", "--port", "5", "--file", Home + "/none.bin"});
  EXPECT_EQ(missing.Code, 1);
  result = Events(missing).back();
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["message"], "Файл не найден, " + Home + "/none.bin");
}

TEST_F(CliRecordsTest, TheJournalHoldsOneRecordPerRunWhateverItsEnd) {
  TJobsSim sim({"--power", "5", "--silent", "6", "--jtag", "4", "--fault", "4=silence:6"});
  const std::string image = sim.WriteFile("QvPwr.bin", Pattern(1000, 7));
  // The command line contradicts itself, so the program stops before a run begins. The count of
  // records below relies on this call leaving none.
  EXPECT_EQ(RunCli(Home, {"power", "--port", "5", "--file", image, "--model", "7"}).Code, 2) << "--file and --model";
  EXPECT_EQ(RunCli(Home, {"power", "--port", "5", "--file", image}).Code, 0);
  EXPECT_EQ(RunCli(Home, {"power", "--port", "6", "--file", image, "--timeout", "100", "--repeats", "1"}).Code, 1);
  const std::string nboot = sim.WriteFile("NBoot.bin", Pattern(512, 3));
  const std::string eboot = sim.WriteFile("EBoot.nb0", Pattern(100, 2));
  EXPECT_EQ(RunCli(Home,
                   {"bootloader", "--port", "4", "--baud", "9600", "--nboot", nboot, "--eboot", eboot, "--timeout",
                    "8000", "--repeats", "1"},
                   [&](int pid) {
                     for (int64_t until = NowMs() + 10000; sim.Frames(4).size() < 6 && NowMs() < until;)
                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                     kill(pid, SIGINT);
                   })
                .Code,
            130);
  // Here the command line is in order and the file is missing. That counts as a run: it gets a
  // record, though one that lists no files.
  EXPECT_EQ(RunCli(Home, {"bootloader", "--port", "4", "--nboot", Home + "/none", "--eboot", eboot}).Code, 1);

  const std::vector<json> records = JournalRecords();
  // Five commands, four records. The check must stop the test on any other number, because the
  // loop uses the same index for want.
  ASSERT_EQ(records.size(), 4u) << "the usage error ran nothing";
  // In the order of the runs above, as the journal lists its oldest record first. Message is a
  // std::string because the last one is put together from Home.
  const struct {
    const char* Task;
    const char* Result;
    std::string Message;
    size_t Files;
  } want[] = {
      {"power", "success", "Запись выполнена успешно", 1},
      {"power", "failure", "Нет связи", 1},
      {"bootloader", "stopped", "Операция отменена", 2},
      {"bootloader", "failure", "Файл не найден, " + Home + "/none", 0},
  };
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i]["event"], "record");
    EXPECT_EQ(records[i]["task"], want[i].Task);
    EXPECT_EQ(records[i]["result"], want[i].Result);
    EXPECT_EQ(records[i]["success"], std::string(want[i].Result) == "success");
    EXPECT_EQ(records[i]["message"], want[i].Message);
    EXPECT_EQ(records[i]["files"].size(), want[i].Files);
    // Date, separator and time to the second: 10 + 1 + 8 characters. The --since filter below uses
    // the first 10.
    EXPECT_EQ(records[i]["time"].get<std::string>().size(), 19u);
  }
  EXPECT_EQ(records[0]["port"], 5);
  EXPECT_EQ(records[0]["files"][0]["sha256"], Sha256Sum(image));
  EXPECT_EQ(records[2]["speed"], 9600);

  EXPECT_EQ(JournalRecords({"--task", "power"}).size(), 2u);
  // The date comes from the first record and not from the clock, so the test also holds when
  // midnight passes between the runs.
  EXPECT_EQ(JournalRecords({"--task", "bootloader", "--since", records[0]["time"].get<std::string>().substr(0, 10)}).size(), 2u);
  EXPECT_TRUE(JournalRecords({"--since", "2999-01-01"}).empty());

  // The file itself: the mark, the header once, one CRLF line per record.
  const std::string csv = testfile::ReadAll(Journal());
  // The three bytes are the UTF-8 byte order mark, which must stand directly before the header.
  EXPECT_EQ(csv.rfind("\xEF\xBB\xBFtime;task;", 0), 0u);
  size_t lines = 0;
  // Steps over the two characters just found; without that, find would return the same line end
  // for ever.
  for (size_t at = 0; (at = csv.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  // The header and four records. With the check below, that the last line end closes the file, it
  // rules out a trailing piece of a line.
  EXPECT_EQ(lines, 5u);
  EXPECT_EQ(csv.size() - 2, csv.rfind("\r\n"));
}

TEST_F(CliRecordsTest, AKillNineInTheMiddleOfARunLeavesOnlyWholeRecords) {
  TJobsSim sim({"--power", "5", "--baud", "5=9600", "--pace"});
  const std::string image = sim.WriteFile("QvPwr.bin", Pattern(20000, 8));
  const std::string small = sim.WriteFile("small.bin", Pattern(300, 9));
  // Puts one complete record into the journal, so that the kill is tested against a file that
  // already has something to lose.
  ASSERT_EQ(RunCli(Home, {"power", "--port", "5", "--baud", "9600", "--file", small}).Code, 0);
  const std::string before = testfile::ReadAll(Journal());
  // At 9600 baud the 20 000 bytes take about 25 s: the kill comes in the middle of the run.
  TCliRun killed = RunCli(Home, {"power", "--port", "5", "--baud", "9600", "--file", image}, [&](int pid) {
    // Frames adds up over all runs against one simulator, so the frames of the small run count
    // towards the 10 as well.
    for (int64_t until = NowMs() + 10000; sim.Frames(5).size() < 10 && NowMs() < until;)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // SIGKILL cannot be caught, so no handler gets to tidy up or to write a last record. What is
    // on disk at this moment is what stays.
    kill(pid, SIGKILL);
  });
  // A process ended by a signal has no exit code, which the helper reports as -1.
  EXPECT_EQ(killed.Code, -1);
  EXPECT_EQ(testfile::ReadAll(Journal()), before) << "the killed run left nothing, not half a line";
  // Another run after the kill must still be able to add its record, behind the first one and on a
  // line of its own.
  ASSERT_EQ(RunCli(Home, {"power", "--port", "5", "--baud", "9600", "--file", small}).Code, 0);
  const std::vector<json> records = JournalRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1]["result"], "success");
}

}  // namespace
