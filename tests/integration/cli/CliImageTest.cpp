// vorlink-cli image on a model's made files (vorlink-sim make-images) and on files that
// are damaged, empty, too large or no files at all: one line per file, exit 1 for any fault.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/Sha256.h"
#include "support/CliRun.h"
#include "support/ReadAll.h"
#include "support/SimProcess.h"
#include "support/TestEnv.h"

namespace {

// Each test gets a fresh fixture, so it works in its own temporary folder with newly made images.
// SetUp runs the simulator before the test body, and a failure there skips the body, so no test
// goes on without its input files.
struct CliImage : testing::Test {
  void SetUp() override {
    std::string output;
    ASSERT_EQ(SimProcess::MakeImages(Images, &output), 0) << output;
  }
  clirun::TCliRun Run(std::vector<std::string> args) { return clirun::RunCli(VORLINK_CLI_PATH, Home.Path, args); }
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Home.Path + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed to the CLI.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Home must stay declared before Images: members are initialized in declaration order, and
  // Images is built from Home.Path.
  testenv::TTempFolder Home{"vorlink-cli-image-"};
  std::string Images = Home.Path + "/images";
};

TEST_F(CliImage, AModelsMadeFilesPassWithTheirSummary) {
  const clirun::TCliRun run = Run({"image", "--model", "7", "--folder", Images});
  EXPECT_EQ(run.Code, 0) << run.Out << run.Err;
  // An ASSERT, since the checks below index Lines[0] to Lines[3] and would read past the end of a
  // shorter vector.
  ASSERT_EQ(run.Lines.size(), 4u) << run.Out;
  const std::string nk = Images + "/NK.bin";
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(run.Lines[0].rfind(nk + ": OK records=", 0), 0u) << run.Lines[0];
  EXPECT_NE(run.Lines[0].find(" start=0x80200000 "), std::string::npos) << run.Lines[0];
  EXPECT_NE(run.Lines[0].find(" key-record=3 sha256=" + Sha256Hex(testfile::ReadAll(nk))), std::string::npos);
  const std::string nboot = Images + "/NBoot.bin";
  EXPECT_EQ(run.Lines[1], nboot + ": OK bytes=7900 limit=32768 sha256=" + Sha256Hex(testfile::ReadAll(nboot)));
  EXPECT_EQ(run.Lines[2].rfind(Images + "/EBoot.nb0: OK bytes=150000 limit=688128 sha256=", 0), 0u);
  EXPECT_EQ(run.Lines[3].rfind(Images + "/QvPwr.bin: OK bytes=24676 limit=65536 sha256=", 0), 0u);
}

TEST_F(CliImage, EveryFaultyFileSaysWhatIsWrongAndTheRunFails) {
  const std::string nk = testfile::ReadAll(Images + "/NK.bin");
  // Losing 1000 bytes at the end leaves a record that claims more data than the file holds. The
  // image must be longer than that, or the subtraction wraps and substr returns the whole file.
  const std::string cut = Write("cut.bin", nk.substr(0, nk.size() - 1000));
  const std::string empty = Write("NBoot.bin", "");
  // The name selects the limit even in lower case: 70000 bytes is over the 65536 allowed for
  // QvPwr.bin.
  const std::string large = Write("qvpwr.bin", std::string(70000, 'x'));
  const std::string fifo = Home.Path + "/fifo.bin";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing = Home.Path + "/missing.bin";
  // The argument order fixes which output line belongs to which file in the checks below.
  const clirun::TCliRun run = Run({"image", Images + "/NK.bin", cut, empty, large, fifo, Images, missing});
  EXPECT_EQ(run.Code, 1) << run.Out << run.Err;
  ASSERT_EQ(run.Lines.size(), 7u) << run.Out;
  // Each line starts with its file, whatever the fault: a script splits it at the first ": ".
  EXPECT_EQ(run.Lines[0].rfind(Images + "/NK.bin: OK ", 0), 0u);
  EXPECT_EQ(run.Lines[1].rfind(cut + ": Файл поврежден. Запись ", 0), 0u) << run.Lines[1];
  EXPECT_NE(run.Lines[1].find("выходит за конец файла"), std::string::npos) << run.Lines[1];
  EXPECT_EQ(run.Lines[2], empty + ": Файл " + empty + " пуст: образ NBoot.bin должен занимать от 1 до 32768 байт");
  EXPECT_EQ(run.Lines[3].rfind(large + ": Файл " + large + " слишком велик: 70000 байт", 0), 0u) << run.Lines[3];
  EXPECT_EQ(run.Lines[4], fifo + ": Файл " + fifo + " не является обычным файлом");
  EXPECT_EQ(run.Lines[5], Images + ": Файл " + Images + " не является обычным файлом");
  EXPECT_EQ(run.Lines[6], missing + ": Файл не найден, " + missing);
  EXPECT_LT(run.Ms, 5000);  // the FIFO did not wait for a writer

  // A file that passes does not make up for one that fails, wherever it stands.
  for (const std::vector<std::string>& files : {std::vector<std::string>{missing, Images + "/NK.bin"},
                                                std::vector<std::string>{Images + "/QvPwr.bin", fifo}}) {
    std::vector<std::string> args{"image"};
    args.insert(args.end(), files.begin(), files.end());
    const clirun::TCliRun mixed = Run(args);
    EXPECT_EQ(mixed.Code, 1) << mixed.Out;
    ASSERT_EQ(mixed.Lines.size(), 2u) << mixed.Out;
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(mixed.Lines[i].rfind(files[i] + ": ", 0), 0u) << mixed.Lines[i];
  }
}

TEST_F(CliImage, FilesAndAModelExcludeEachOther) {
  const clirun::TCliRun run = Run({"image", Images + "/NK.bin", "--model", "7"});
  // The image itself is good, so code 2 comes from the argument mix and stays distinct from 1, a
  // faulty file.
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Err.find("exclude each other"), std::string::npos) << run.Err;
}

}  // namespace
