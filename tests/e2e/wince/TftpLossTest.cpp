// TFTP over a link that loses data packets (nftables in a namespace of the test's own):
// the image arrives intact, each loss costs one resend counted as one error, and a lost
// packet costs a fraction of the block time-out. Against tftpd-hpa with the sender alone,
// and against vorlink-sim with the whole update through vorlink-cli.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "../../integration/wince/CliProcess.h"
#include "../../integration/wince/TftpdHpa.h"
#include "LossyLink.h"
#include "SimInNamespace.h"
#include "comm/TaskState.h"
#include "platform/Platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDropEvery = 20;

int Field(const std::string& line, const std::string& name) {
  size_t at = line.find(" " + name + "=");
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + name.size() + 2);
}

}  // namespace

TEST(WinceLossyLink, TftpdHpaGetsTheImageIntactAndEachLossCostsOneCountedResend) {
  std::string reason;
  if (!TLossyLink::CanCreate(reason)) GTEST_SKIP() << reason;
  TLossyLink link(kDropEvery);
  ASSERT_TRUE(link.IsOk());
  std::unique_ptr<TTftpdHpa> server;
  link.Term.Run([&] { server = std::make_unique<TTftpdHpa>(TLossyLink::kTermAddress, 69); });
  if (!server->Available()) GTEST_SKIP() << server->Reason;

  constexpr int kFullBlocks = 600;
  std::string image(512 * kFullBlocks + 100, '\0');
  std::mt19937 rng(5);
  for (char& c : image) c = static_cast<char>(rng());
  TTaskState state;
  TTrivialFTP ftp(state);
  server->Aim(ftp);
  std::string error;
  Clock::duration took{};
  link.Pc.Run([&] {
    std::istringstream stream(image);
    auto start = Clock::now();
    try {
      ftp.SendFile(stream, server->RequestName("lossy.bin"));
    } catch (const std::exception& e) {
      error = e.what();
    }
    took = Clock::now() - start;
  });
  ASSERT_EQ(error, "");
  EXPECT_TRUE(server->WaitTransfersEnded(1000));
  EXPECT_TRUE(platform::ReadWholeFile(server->FilePath("lossy.bin")) == image);

  const long dropped = link.Counter("dropped"), data = link.Counter("data");
  EXPECT_GE(dropped, kFullBlocks / kDropEvery);
  // Every full data packet beyond one a block was a resend, and each resend one error.
  EXPECT_EQ(ftp.GetErrorCount(), data - kFullBlocks);
  EXPECT_EQ(state.GetErrorCount(), ftp.GetErrorCount());
  EXPECT_GE(ftp.GetErrorCount(), dropped);
  // A fixed time-out paid 2 s and more for each; the bound leaves room for a busy machine.
  EXPECT_LT(took, std::chrono::milliseconds(ftp.BlockTimeout) * dropped / 4);
}

TEST(WinceLossyLink, TheWholeUpdateToTheSimulatorSurvivesLossAndLateAnswers) {
  std::string reason;
  if (!TLossyLink::CanCreate(reason)) GTEST_SKIP() << reason;
  struct Case {
    const char* Name;
    std::vector<std::string> Faults;
  };
  // Late answers close to the block time-out (2000 ms by default) on top of the loss.
  const Case cases[] = {{"lossy", {}}, {"lossy and late", {"5=tftp-delay:1800:7", "5=tftp-delay:1900:300"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TLossyLink link(kDropEvery);
    ASSERT_TRUE(link.IsOk());
    std::vector<std::string> args{"--eboot", "5", "--udp-host", TLossyLink::kPcAddress, "--bind",
                                  TLossyLink::kTermAddress, "--bootme-port", "980", "--tftp-port", "980",
                                  "--mac", "02-00-5C-4A-00-01", "--model", "7", "--boot-delay", "1"};
    for (const std::string& f : c.Faults) args.insert(args.end(), {"--fault", f});
    auto sim = StartSimIn(link.Term, args);
    ASSERT_NE(sim, nullptr) << "vorlink-sim did not start in the namespace";
    const std::string images = sim->TempFile("images");
    std::string out;
    ASSERT_EQ(SimProcess::MakeImages(images, &out), 0) << out;
    const std::string home = sim->TempFile("home");
    std::filesystem::create_directories(home);

    TCliProcess cli({"wince", "--port", "5", "--model", "7", "--serial", "4660", "--ip", TLossyLink::kTermAddress,
                     "--mask", "255.255.255.0", "--format", "none", "--folder", images, "--menu-wait", "10000"},
                    {{"VORLINK_HOME", home}, {"VORLINK_COM_DIR", sim->ComDir()}}, link.Pc.Name);
    EXPECT_EQ(cli.Wait(120000), 0) << cli.Output();
    EXPECT_EQ(cli.LastLine(), "Операция успешно завершена") << cli.Output();
    std::string line;
    ASSERT_TRUE(sim->WaitForLine("IMAGE ", 5000, &line));
    EXPECT_EQ(line.rfind("IMAGE OK ", 0), 0u) << line;
    EXPECT_NE(line.find("serial=4660 model=7"), std::string::npos) << line;

    // The errors the progress line ends with: the resends that reached the terminal and
    // those the link dropped.
    const std::string output = cli.Output();
    const size_t at = output.rfind("Ошибок: ");
    ASSERT_NE(at, std::string::npos) << output;
    const int errors = std::atoi(output.c_str() + at + std::string("Ошибок: ").size());
    const long dropped = link.Counter("dropped");
    EXPECT_GE(dropped, 700 / kDropEvery);
    EXPECT_EQ(errors, Field(line, "repeats") + dropped) << line;
  }
}
