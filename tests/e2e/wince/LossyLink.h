#pragma once
// Two network namespaces made for the run, "pc" and "term", joined by a veth pair
// (10.89.0.1 and 10.89.0.2; the terminal's end has the MAC address kTermMac), and an nftables table inside "term" that drops every Nth
// TFTP data packet arriving on its end of the pair. Nothing touches the machine's own
// interfaces. Root only; CanCreate says why not otherwise.

#include <memory>
#include <string>

#include "NetNamespace.h"

class TLossyLink {
 public:
  static constexpr const char* kPcAddress = "10.89.0.1";
  static constexpr const char* kTermAddress = "10.89.0.2";
  // What the simulator's menu shows for serial number 4660 (12 34), so the ARP entry the
  // loader pins is the adapter's own.
  static constexpr const char* kTermMac = "02:00:5c:4a:12:34";

  static bool CanCreate(std::string& reason) {
    if (!TNetNamespace::CanCreate(reason)) return false;
    if (std::system("command -v nft >/dev/null 2>&1") != 0) {
      reason = "nft (nftables) is missing, scripts/deps installs it; skipped";
      return false;
    }
    return true;
  }

  // dropEvery 0: no loss, the counters only.
  explicit TLossyLink(int dropEvery, const std::string& tag = "loss") : Pc(tag + "pc"), Term(tag + "term") {
    Ok = Pc.IsOk() && Term.IsOk() &&
         Pc.Ip("link add vpc type veth peer name vterm netns " + Term.Name) == 0 &&
         Term.Ip("link set vterm address " + std::string(kTermMac)) == 0 &&
         Pc.Ip("addr add " + std::string(kPcAddress) + "/24 dev vpc") == 0 &&
         Term.Ip("addr add " + std::string(kTermAddress) + "/24 dev vterm") == 0 && Pc.Ip("link set lo up") == 0 &&
         Term.Ip("link set lo up") == 0 && Pc.Ip("link set vpc up") == 0 && Term.Ip("link set vterm up") == 0 &&
         SetLoss(dropEvery);
  }
  bool IsOk() const { return Ok; }

  // Data packets of 512-byte blocks or more (a UDP length above 500): the write request,
  // the acknowledgements and the last, shorter block always pass.
  bool SetLoss(int dropEvery) {
    std::string rules =
        "table inet vorlink_loss {\n"
        "  counter data {}\n"
        "  counter dropped {}\n"
        "  chain input {\n"
        "    type filter hook input priority 0; policy accept;\n"
        "    iifname \"vterm\" udp length > 500 counter name \"data\"\n";
    if (dropEvery > 0)
      rules += "    iifname \"vterm\" udp length > 500 numgen inc mod " + std::to_string(dropEvery) +
               " == 0 counter name \"dropped\" drop\n";
    rules += "  }\n}\n";
    Term.Shell("ip netns exec " + Term.Name + " nft delete table inet vorlink_loss");
    char path[] = "/tmp/vorlink-nft-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return false;
    bool written = write(fd, rules.data(), rules.size()) == static_cast<ssize_t>(rules.size());
    close(fd);
    bool ok = written && Term.Shell("ip netns exec " + Term.Name + " nft -f " + path) == 0;
    std::remove(path);
    return ok;
  }

  // Packets counted by the named counter ("data": every data packet that came, "dropped").
  long Counter(const std::string& name) const {
    std::string out = TNetNamespace::Output("ip netns exec " + Term.Name + " nft list counter inet vorlink_loss " + name);
    size_t at = out.find("packets ");
    return at == std::string::npos ? -1 : std::atol(out.c_str() + at + 8);
  }

  TNetNamespace Pc, Term;

 private:
  bool Ok = false;
};
