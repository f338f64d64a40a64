/*
 * Checks the static ARP entry code against a real kernel table. Each test gets its own network
 * namespace with a veth pair, so the host's neighbour table is left alone. The code under test
 * must run through Ns->Run, or after Ns->Enter in a child process, to see that namespace; the ip
 * commands prepare the state and read it back.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "NetNamespace.h"
#include "core/Exceptions.h"
#include "support/ThrownMessage.h"
#include "wince/IpAdapter.h"

namespace {

class WinceArpEntry : public ::testing::Test {
 protected:
  // Where a namespace cannot be created, the skip returns from here with Ns still null, and the
  // test body does not run.
  void SetUp() override {
    std::string reason;
    if (!TNetNamespace::CanCreate(reason)) GTEST_SKIP() << reason;
    Ns = std::make_unique<TNetNamespace>("arp");
    ASSERT_TRUE(Ns->IsOk());
    // One Ethernet-like adapter (a veth pair, both ends here) on 10.77.0.1/24.
    ASSERT_EQ(Ns->Ip("link add v0 type veth peer name v1"), 0);
    ASSERT_EQ(Ns->Ip("link set v0 up"), 0);
    // A veth end has carrier only while its peer is up too, so v1 is raised although the address
    // goes on v0.
    ASSERT_EQ(Ns->Ip("link set v1 up"), 0);
    ASSERT_EQ(Ns->Ip("addr add 10.77.0.1/24 dev v0"), 0);
  }
  std::string Neigh() { return Ns->IpOutput("neigh show dev v0"); }

  std::unique_ptr<TNetNamespace> Ns;
};

using testexc::Message;

}  // namespace

// Each case starts from a different table and must end with the one permanent entry: the address's
// former MAC and the MAC's former address are both gone.
TEST_F(WinceArpEntry, StaticEntryReplacesOlderEntriesForTheAddressOrTheMac) {
  struct Case {
    const char* Name;
    std::vector<std::string> Before;  // ip neigh commands
  };
  const Case cases[] = {
      {"empty table", {}},
      {"dynamic entry for the address", {"neigh add 10.77.0.5 lladdr 02:00:00:00:00:99 dev v0 nud reachable"}},
      {"same entry already static", {"neigh add 10.77.0.5 lladdr 02:00:00:00:12:34 dev v0 nud permanent"}},
      {"the MAC on another address", {"neigh add 10.77.0.6 lladdr 02:00:00:00:12:34 dev v0 nud permanent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears what the previous case left. "nud all" matters, since a plain flush skips permanent
    // entries.
    Ns->Ip("neigh flush dev v0 nud all");
    for (const std::string& cmd : c.Before) ASSERT_EQ(Ns->Ip(cmd), 0) << cmd;
    std::string error;
    Ns->Run([&] { error = Message([] { SetStaticArpEntry("10.77.0.5", "02-00-00-00-12-34"); }); });
    EXPECT_EQ(error, "");
    std::string table = Neigh();
    EXPECT_NE(table.find("10.77.0.5 lladdr 02:00:00:00:12:34 PERMANENT"), std::string::npos) << table;
    EXPECT_EQ(table.find("10.77.0.6"), std::string::npos) << table;
    EXPECT_EQ(table.find("02:00:00:00:00:99"), std::string::npos) << table;
  }
}

// Reads the adapters inside the namespace and compares them with what SetUp and the added
// neighbour entry put there.
TEST_F(WinceArpEntry, AdaptersAndTheirRowsAsListed) {
  ASSERT_EQ(Ns->Ip("neigh add 10.77.0.9 lladdr 02:aa:bb:cc:dd:ee dev v0 nud permanent"), 0);
  TIpAdapters adapters;
  Ns->Run([&] { adapters.ReadAdapters(); });
  TIpAdapter* v0 = nullptr;
  for (auto& a : adapters.Items) {
    EXPECT_NE(a->AdapterType, TIpAdapterType::Loopback);
    if (a->AdapterName == "v0") v0 = a.get();
  }
  ASSERT_NE(v0, nullptr);
  EXPECT_EQ(adapters.Count(), 2u);  // v0, v1; no loopback
  EXPECT_EQ(v0->FirstIPAddress(), "10.77.0.1");
  EXPECT_EQ(v0->SubnetMasks.at(0), "255.255.255.0");
  EXPECT_EQ(v0->AdapterType, TIpAdapterType::Ethernet);
  // Six hex pairs and five separators; the kernel picks the address itself, so only its length can
  // be checked.
  EXPECT_EQ(v0->MACAddress.size(), 17u);
  ASSERT_EQ(v0->ArpTable.Count(), 1u);
  EXPECT_EQ(v0->ArpTable.Items[0].IPAddress, "10.77.0.9");
  EXPECT_EQ(v0->ArpTable.Items[0].MACAddress, "02-AA-BB-CC-DD-EE");
  EXPECT_EQ(v0->ArpTable.Items[0].EntryType, TArpEntryType::Static);
}

TEST_F(WinceArpEntry, RoutesDecideTheAdapter) {
  std::string error;
  // No route at all: the load ends with the system's reason.
  Ns->Run([&] { error = Message([] { SetStaticArpEntry("10.99.0.1", "02-00-00-00-12-34"); }); });
  EXPECT_EQ(error, "Невозможно определить сетевой адаптер с маршрутизацией до 10.99.0.1 Ошибка: Сделана попытка выполнить операцию на сокете при отключенной сети");
  // The best interface is loopback, which is not listed: nothing written, no error.
  ASSERT_EQ(Ns->Ip("link set lo up"), 0);
  Ns->Run([&] { error = Message([] { SetStaticArpEntry("127.0.0.1", "02-00-00-00-12-34"); }); });
  EXPECT_EQ(error, "");
  EXPECT_EQ(Ns->IpOutput("neigh show"), "");
}

// Runs in a forked child because giving up root cannot be undone, and the test process still needs
// its rights.
TEST_F(WinceArpEntry, WithoutTheRightTheMessageSaysWhichIsMissing) {
  pid_t child = fork();
  if (child == 0) {
    // The order matters: entering the namespace needs privileges, and after setuid the process
    // could no longer change its group. Exit code 2 marks a failed preparation, 1 a wrong message.
    if (!Ns->Enter() || setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    std::string m = Message([] { SetStaticArpEntry("10.77.0.5", "02-00-00-00-12-34"); });
    // _exit ends the child without running the exit handlers and buffer flushes inherited from the
    // test process.
    _exit(m == "Ошибка добавления ARP записи: Операция не разрешена (изменение таблицы ARP требует прав root или CAP_NET_ADMIN)" ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
