// The whole update across two network namespaces joined by a veth pair: the simulated
// terminal in one, answering from the MAC address its menu shows; vorlink-cli in the
// other, on the real port 980, writing the static ARP entry for the BOOTME sender.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "../../integration/wince/CliProcess.h"
#include "SimInNamespace.h"
#include "core/Format.h"

TEST(WinceNetns, UpdateAcrossAVethPairPinsTheTerminalsMac) {
  std::string reason;
  if (!TNetNamespace::CanCreate(reason)) GTEST_SKIP() << reason;
  TNetNamespace pc("pc"), term("term");
  ASSERT_TRUE(pc.IsOk() && term.IsOk());
  ASSERT_EQ(pc.Ip("link add vpc type veth peer name vterm netns " + term.Name), 0);
  ASSERT_EQ(term.Ip("link set vterm address 02:00:5c:4a:12:34"), 0);
  ASSERT_EQ(pc.Ip("addr add 10.88.0.1/24 broadcast 10.88.0.255 dev vpc"), 0);
  ASSERT_EQ(term.Ip("addr add 10.88.0.2/24 broadcast 10.88.0.255 dev vterm"), 0);
  for (const TNetNamespace* ns : {&pc, &term}) {
    ASSERT_EQ(ns->Ip("link set lo up"), 0);
  }
  ASSERT_EQ(pc.Ip("link set vpc up"), 0);
  ASSERT_EQ(term.Ip("link set vterm up"), 0);

  // The factory MAC's last two bytes become the serial number 4660 (12 34): the menu then
  // shows the address the terminal's adapter really has.
  auto sim = StartSimIn(term, {"--eboot", "5", "--udp-host", "10.88.0.255", "--bind", "10.88.0.2", "--bootme-port",
                               "980", "--tftp-port", "980", "--mac", "02-00-5C-4A-00-01", "--model", "7",
                               "--boot-delay", "1", "--llformat-ms", "100"});
  ASSERT_NE(sim, nullptr) << "vorlink-sim did not start in the namespace";
  const std::string images = sim->TempFile("images");
  std::string out;
  ASSERT_EQ(SimProcess::MakeImages(images, &out), 0) << out;
  const std::string home = sim->TempFile("home");
  std::filesystem::create_directories(home);

  TCliProcess cli({"wince", "--port", "5", "--model", "7", "--serial", "4660", "--ip", "10.88.0.2", "--mask",
                   "255.255.255.0", "--format", "low", "--folder", images, "--menu-wait", "10000"},
                  {{"VORLINK_HOME", home}, {"VORLINK_COM_DIR", sim->ComDir()}}, pc.Name);
  EXPECT_EQ(cli.Wait(60000), 0) << cli.Output();
  EXPECT_EQ(cli.LastLine(), "Операция успешно завершена") << cli.Output();
  std::string line;
  ASSERT_TRUE(sim->WaitForLine("IMAGE ", 5000, &line));
  EXPECT_EQ(line.rfind("IMAGE OK ", 0), 0u) << line;
  EXPECT_NE(line.find("serial=4660 model=7"), std::string::npos) << line;
  const std::string table = pc.IpOutput("neigh show dev vpc");
  EXPECT_NE(table.find("10.88.0.2 lladdr 02:00:5c:4a:12:34 PERMANENT"), std::string::npos) << table;
}

// A bench: four terminals, each in a namespace of its own on one bridge with the PC, all on
// UDP 980; one wince run updates them all and pins each terminal's address to its MAC.
TEST(WinceNetns, FourTerminalsOnABridgeAreUpdatedInOneRunWithAnArpEntryEach) {
  std::string reason;
  if (!TNetNamespace::CanCreate(reason)) GTEST_SKIP() << reason;
  TNetNamespace pc("pc");
  ASSERT_TRUE(pc.IsOk());
  ASSERT_EQ(pc.Ip("link add br0 type bridge"), 0);
  ASSERT_EQ(pc.Ip("addr add 10.89.0.1/24 broadcast 10.89.0.255 dev br0"), 0);
  ASSERT_EQ(pc.Ip("link set br0 up"), 0);
  ASSERT_EQ(pc.Ip("link set lo up"), 0);
  std::vector<std::unique_ptr<TNetNamespace>> terminals;
  std::vector<std::string> args{"--terminals", "4", "--udp-host", "10.89.0.255", "--bootme-port", "980", "--tftp-port",
                                "980", "--mac", "02-00-5C-4A-00-01", "--model", "7", "--boot-delay", "1",
                                "--llformat-ms", "100"};
  for (int k = 1; k <= 4; ++k) {
    auto ns = std::make_unique<TNetNamespace>("term");
    ASSERT_TRUE(ns->IsOk());
    const std::string pcEnd = "vb" + std::to_string(k), termEnd = "vt" + std::to_string(k);
    ASSERT_EQ(pc.Ip("link add " + pcEnd + " type veth peer name " + termEnd + " netns " + ns->Name), 0);
    ASSERT_EQ(pc.Ip("link set " + pcEnd + " master br0"), 0);
    ASSERT_EQ(pc.Ip("link set " + pcEnd + " up"), 0);
    // The MAC the terminal's menu shows once serial 100 + k is written into its last two bytes.
    ASSERT_EQ(ns->Ip(Format("link set %s address 02:00:5c:4a:00:%02x", termEnd.c_str(), 100 + k)), 0);
    const std::string address = "10.89.0." + std::to_string(10 + k);
    ASSERT_EQ(ns->Ip("addr add " + address + "/24 broadcast 10.89.0.255 dev " + termEnd), 0);
    ASSERT_EQ(ns->Ip("link set " + termEnd + " up"), 0);
    ASSERT_EQ(ns->Ip("link set lo up"), 0);
    args.insert(args.end(), {"--netns", std::to_string(k) + "=" + ns->Name, "--bind", std::to_string(k) + "=" + address});
    terminals.push_back(std::move(ns));
  }
  SimProcess sim(args);
  const std::string images = sim.TempFile("images");
  std::string out;
  ASSERT_EQ(SimProcess::MakeImages(images, &out), 0) << out;
  const std::string home = sim.TempFile("home");
  std::filesystem::create_directories(home);

  TCliProcess cli({"wince", "--port", "1-4", "--model", "7", "--serial-from", "101", "--ip-from", "10.89.0.11", "--mask",
                   "255.255.255.0", "--format", "low", "--folder", images, "--menu-wait", "10000"},
                  {{"VORLINK_HOME", home}, {"VORLINK_COM_DIR", sim.ComDir()}}, pc.Name);
  EXPECT_EQ(cli.Wait(120000), 0) << cli.Output();
  EXPECT_EQ(cli.LastLine(), "Успешно: 4 из 4") << cli.Output();
  std::map<std::string, std::string> received;
  for (int i = 0; i < 4; ++i) {
    std::string line;
    ASSERT_TRUE(sim.WaitForLine("IMAGE ", 5000, &line));
    received[line.substr(line.rfind(' ') + 1)] = line;
  }
  const std::string table = pc.IpOutput("neigh show dev br0");
  for (int k = 1; k <= 4; ++k) {
    const std::string& line = received["port=COM" + std::to_string(k)];
    EXPECT_EQ(line.rfind("IMAGE OK ", 0), 0u) << line;
    EXPECT_NE(line.find(" serial=" + std::to_string(100 + k) + " "), std::string::npos) << line;
    EXPECT_NE(table.find(Format("10.89.0.%d lladdr 02:00:5c:4a:00:%02x PERMANENT", 10 + k, 100 + k)), std::string::npos)
        << table;
  }
}
