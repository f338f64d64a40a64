/*
 * Reads and changes the kernel's network tables through rtnetlink and translates them to the
 * Windows numbers. A public call builds a TRequest, appends attributes where needed, and has a
 * short-lived TNetlink send it; Talk then passes the answers to a callback that unpacks them with
 * ForEachAttribute. The list calls clear their output first and leave it empty on an error, so a
 * partial table is never returned. The three calls that change the ARP table differ only in the
 * message type and flags they give ChangeNeighbour.
 */
#include "platform/NetAdapters.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

namespace platform {

namespace {

// Windows numbers the callers expect.
constexpr uint32_t kIfTypeOther = 1, kIfTypeEthernet = 6, kIfTypeTokenRing = 9,
                   kIfTypeFddi = 15, kIfTypePpp = 23, kIfTypeLoopback = 24, kIfTypeSlip = 28;
constexpr uint32_t kArpOther = 1, kArpInvalid = 2, kArpDynamic = 3, kArpStatic = 4;

// One routing socket, open for the object's lifetime. A constructor cannot return a code, so a
// failed open is kept in OpenError and the caller must test Error() before Talk.
class TNetlink {
 public:
  TNetlink() {
    Fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (Fd < 0) OpenError = errno;
  }
  ~TNetlink() {
    if (Fd >= 0) close(Fd);
  }
  int Error() const { return OpenError; }

  // Sends one request and hands every answer message to onMessage until the dump ends
  // or the acknowledgement arrives. Returns 0 or the error code. Only once Error() is 0.
  int Talk(nlmsghdr* request, const std::function<void(const nlmsghdr*)>& onMessage) {
    request->nlmsg_seq = ++Seq;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(Fd, request, request->nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
      return errno;
    // One buffer per thread, shared by all TNetlink objects there. onMessage gets pointers into
    // it, so a callback must copy what it keeps and must not call Talk itself, which would
    // overwrite the messages still being walked.
    alignas(nlmsghdr) static thread_local char buf[65536];
    for (;;) {
      ssize_t n = recv(Fd, buf, sizeof buf, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      int len = static_cast<int>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
        // An answer to some other request must not end this one or be taken for its data.
        if (h->nlmsg_seq != Seq) continue;
        if (h->nlmsg_type == NLMSG_DONE) return 0;
        if (h->nlmsg_type == NLMSG_ERROR) {
          // The kernel sends errno negated: -EEXIST comes back to the caller as EEXIST.
          auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
          return -e->error;  // 0 is the acknowledgement
        }
        if (onMessage) onMessage(h);
        // A dump's parts carry NLM_F_MULTI and end with NLMSG_DONE; a changing request ends with
        // its acknowledgement. A plain query such as the route lookup gets one message and neither
        // of these, so waiting on would block in recv.
        if (!(h->nlmsg_flags & NLM_F_MULTI) && !(request->nlmsg_flags & NLM_F_ACK)) return 0;
      }
    }
  }

 private:
  int Fd = -1;
  int OpenError = 0;
  uint32_t Seq = 0;
};

// The header, one of the four bodies and room for attributes, in one block that is sent as it
// lies. Attributes start where nlmsg_len ends, not at the Attributes field: a 12-byte ndmsg puts
// the first one in the tail of the 16-byte union.
struct TRequest {
  nlmsghdr Header;
  union {
    ifinfomsg Link;
    ifaddrmsg Addr;
    ndmsg Neigh;
    rtmsg Route;
  };
  char Attributes[256];
};

// Appends at the aligned end of the message, so nlmsg_len must already cover header and body. For
// a neighbour request it goes from 28 to 36 with a 4-byte address, then to 48 with a 6-byte
// hardware address: 4 bytes of attribute header, 6 of data and 2 of padding.
void AddAttribute(nlmsghdr* h, uint16_t type, const void* data, size_t size) {
  auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(h) + NLMSG_ALIGN(h->nlmsg_len));
  rta->rta_type = type;
  rta->rta_len = static_cast<uint16_t>(RTA_LENGTH(size));
  if (size) memcpy(RTA_DATA(rta), data, size);
  h->nlmsg_len = NLMSG_ALIGN(h->nlmsg_len) + RTA_ALIGN(rta->rta_len);
}

// Body must be the struct that belongs to the message's type, since its size decides where the
// attributes begin. RTA_OK stops the walk when the rest is too short for another attribute.
template <class Body>
void ForEachAttribute(const nlmsghdr* h, const std::function<void(const rtattr*)>& f) {
  auto* body = static_cast<const Body*>(NLMSG_DATA(h));
  int len = static_cast<int>(h->nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(Body)));
  for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(body) +
                                                  NLMSG_ALIGN(sizeof(Body)));
       RTA_OK(a, len); a = RTA_NEXT(a, len))
    f(a);
}

uint32_t AdapterTypeFromArphrd(unsigned type) {
  switch (type) {
    case ARPHRD_ETHER: return kIfTypeEthernet;
    case ARPHRD_IEEE802_TR: return kIfTypeTokenRing;
    case ARPHRD_FDDI: return kIfTypeFddi;
    case ARPHRD_PPP: return kIfTypePpp;
    case ARPHRD_LOOPBACK: return kIfTypeLoopback;
    case ARPHRD_SLIP: return kIfTypeSlip;
    default: return kIfTypeOther;
  }
}

// The state is a bit mask, tested from the most specific meaning down. A stale entry still holds a
// usable hardware address and so counts as dynamic; a state with no bit set ends as invalid.
uint32_t ArpTypeFromState(uint16_t state) {
  if (state & NUD_PERMANENT) return kArpStatic;
  if (state & (NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE)) return kArpDynamic;
  if (state & (NUD_INCOMPLETE | NUD_FAILED)) return kArpInvalid;
  if (state & NUD_NOARP) return kArpOther;
  return kArpInvalid;
}

// Not an exact inverse of ArpTypeFromState: a stale row read as dynamic is written back as
// reachable.
uint16_t StateFromArpType(uint32_t type) {
  switch (type) {
    case kArpStatic: return NUD_PERMANENT;
    case kArpDynamic: return NUD_REACHABLE;
    case kArpInvalid: return NUD_FAILED;
    default: return NUD_NOARP;
  }
}

std::string MaskText(unsigned prefix) {
  // Prefix 24 shifts by 8 and gives 255.255.255.0. Prefix 0 is taken apart because shifting a
  // 32-bit value by 32 is undefined, and a prefix above 32 counts as 32.
  uint32_t mask = prefix == 0 ? 0 : htonl(0xFFFFFFFFu << (32 - (prefix > 32 ? 32 : prefix)));
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &mask, buf, sizeof buf);
  return buf;
}

// Sends one change to the neighbour table and waits for the kernel's verdict: NLM_F_ACK makes it
// answer on success too, so the result is 0 or the error code.
int ChangeNeighbour(uint16_t type, uint16_t flags, const TNetArpRow& row) {
  TNetlink nl;
  if (int e = nl.Error()) return e;
  TRequest r{};
  r.Header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
  r.Header.nlmsg_type = type;
  r.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ACK | flags;
  r.Neigh.ndm_family = AF_INET;
  r.Neigh.ndm_ifindex = static_cast<int>(row.Index);
  r.Neigh.ndm_state = StateFromArpType(row.Type);
  AddAttribute(&r.Header, NDA_DST, &row.Address, sizeof row.Address);
  if (!row.PhysAddr.empty() && type == RTM_NEWNEIGH)
    AddAttribute(&r.Header, NDA_LLADDR, row.PhysAddr.data(), row.PhysAddr.size());
  return nl.Talk(&r.Header, nullptr);
}

}  // namespace

// Takes two dumps, links and then IPv4 addresses, and joins them by interface index, as a link
// message does not carry its IPv4 addresses.
int GetNetAdapters(std::vector<TNetAdapterInfo>& adapters) {
  adapters.clear();
  TNetlink nl;
  if (int e = nl.Error()) return e;

  TRequest links{};
  links.Header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
  links.Header.nlmsg_type = RTM_GETLINK;
  links.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  links.Link.ifi_family = AF_UNSPEC;
  int e = nl.Talk(&links.Header, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWLINK) return;
    auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    if (info->ifi_flags & IFF_LOOPBACK) return;  // GetAdaptersInfo leaves loopback out
    TNetAdapterInfo a;
    a.Index = static_cast<uint32_t>(info->ifi_index);
    a.Type = AdapterTypeFromArphrd(info->ifi_type);
    std::string alias;
    ForEachAttribute<ifinfomsg>(h, [&](const rtattr* at) {
      const char* data = static_cast<const char*>(RTA_DATA(at));
      size_t size = RTA_PAYLOAD(at);
      if (at->rta_type == IFLA_IFNAME)
        a.AdapterName.assign(data, strnlen(data, size));
      else if (at->rta_type == IFLA_IFALIAS)
        alias.assign(data, strnlen(data, size));
      else if (at->rta_type == IFLA_ADDRESS)
        a.HardwareAddress.assign(data, size > 8 ? 8 : size);
    });
    // The alias an administrator gave the interface serves as its description; without one the
    // name is repeated.
    a.Description = alias.empty() ? a.AdapterName : alias;
    if (a.AdapterName.size() > 260) a.AdapterName.resize(260);
    if (a.Description.size() > 132) a.Description.resize(132);
    adapters.push_back(std::move(a));
  });
  if (e) {
    adapters.clear();
    return e;
  }

  // Addresses are gathered by index first, since one interface may send several messages. An index
  // left out above, such as loopback, simply finds no adapter to join.
  std::map<uint32_t, std::vector<TNetAdapterAddress>> addresses;
  std::set<uint32_t> dynamic;
  TRequest addrs{};
  addrs.Header.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
  addrs.Header.nlmsg_type = RTM_GETADDR;
  addrs.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  addrs.Addr.ifa_family = AF_INET;
  e = nl.Talk(&addrs.Header, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWADDR) return;
    auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
    if (info->ifa_family != AF_INET) return;
    uint32_t local = 0, address = 0;
    bool haveLocal = false, haveAddress = false;
    // The header has room for 8 flag bits only; when the kernel also sends IFA_FLAGS, its full 32
    // bits replace them.
    uint32_t flags = info->ifa_flags;
    ForEachAttribute<ifaddrmsg>(h, [&](const rtattr* at) {
      if (at->rta_type == IFA_LOCAL && RTA_PAYLOAD(at) >= 4) {
        memcpy(&local, RTA_DATA(at), 4);
        haveLocal = true;
      } else if (at->rta_type == IFA_ADDRESS && RTA_PAYLOAD(at) >= 4) {
        memcpy(&address, RTA_DATA(at), 4);
        haveAddress = true;
      } else if (at->rta_type == IFA_FLAGS && RTA_PAYLOAD(at) >= 4) {
        memcpy(&flags, RTA_DATA(at), 4);
      }
    });
    if (!haveLocal && !haveAddress) return;
    char buf[INET_ADDRSTRLEN] = {};
    // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL our own, so the
    // local one wins when both are there.
    uint32_t own = haveLocal ? local : address;
    inet_ntop(AF_INET, &own, buf, sizeof buf);
    addresses[info->ifa_index].push_back({buf, MaskText(info->ifa_prefixlen)});
    // A leased address carries a lifetime; a configured one is permanent.
    if (!(flags & IFA_F_PERMANENT)) dynamic.insert(info->ifa_index);
  });
  if (e) {
    // Adapters without their addresses would pass for adapters that have none.
    adapters.clear();
    return e;
  }
  for (TNetAdapterInfo& a : adapters) {
    auto it = addresses.find(a.Index);
    if (it != addresses.end())
      a.Addresses = std::move(it->second);
    else
      a.Addresses.push_back({"0.0.0.0", "0.0.0.0"});  // as GetAdaptersInfo shows no address
    // One address that is not permanent is enough to mark the whole adapter.
    a.DHCPEnabled = dynamic.count(a.Index) != 0;
  }
  return 0;
}

// A row without a destination is dropped; one without a hardware address, such as an unresolved
// neighbour, stays with PhysAddr empty.
int GetArpRows(std::vector<TNetArpRow>& rows) {
  rows.clear();
  TNetlink nl;
  if (int e = nl.Error()) return e;
  TRequest r{};
  r.Header.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
  r.Header.nlmsg_type = RTM_GETNEIGH;
  r.Header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  r.Neigh.ndm_family = AF_INET;
  int e = nl.Talk(&r.Header, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWNEIGH) return;
    auto* info = static_cast<const ndmsg*>(NLMSG_DATA(h));
    if (info->ndm_family != AF_INET) return;
    TNetArpRow row;
    row.Index = static_cast<uint32_t>(info->ndm_ifindex);
    row.Type = ArpTypeFromState(info->ndm_state);
    bool haveDst = false;
    ForEachAttribute<ndmsg>(h, [&](const rtattr* at) {
      if (at->rta_type == NDA_DST && RTA_PAYLOAD(at) >= 4) {
        memcpy(&row.Address, RTA_DATA(at), 4);
        haveDst = true;
      } else if (at->rta_type == NDA_LLADDR) {
        size_t size = RTA_PAYLOAD(at);
        row.PhysAddr.assign(static_cast<const char*>(RTA_DATA(at)), size > 8 ? 8 : size);
      }
    });
    if (haveDst) rows.push_back(std::move(row));
  });
  if (e) rows.clear();
  return e;
}

// Asks the kernel for its route to this one host. index is written only when the answer names an
// outgoing interface.
int GetBestInterface(uint32_t address, uint32_t& index) {
  TNetlink nl;
  if (int e = nl.Error()) return e;
  TRequest r{};
  r.Header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  r.Header.nlmsg_type = RTM_GETROUTE;
  r.Header.nlmsg_flags = NLM_F_REQUEST;
  r.Route.rtm_family = AF_INET;
  // All 32 bits of the destination count: a single host, not a network.
  r.Route.rtm_dst_len = 32;
  AddAttribute(&r.Header, RTA_DST, &address, sizeof address);
  bool found = false;
  int e = nl.Talk(&r.Header, [&](const nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWROUTE) return;
    ForEachAttribute<rtmsg>(h, [&](const rtattr* at) {
      if (at->rta_type == RTA_OIF && RTA_PAYLOAD(at) >= 4) {
        memcpy(&index, RTA_DATA(at), 4);
        found = true;
      }
    });
  });
  if (e) return e;
  return found ? 0 : ENETUNREACH;
}

// NLM_F_EXCL makes the kernel refuse with EEXIST when the row is already there, instead of
// changing it.
int CreateArpRow(const TNetArpRow& row) {
  return ChangeNeighbour(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_EXCL, row);
}

// Without NLM_F_CREATE a missing row is an error, not a reason to add one.
int SetArpRow(const TNetArpRow& row) { return ChangeNeighbour(RTM_NEWNEIGH, NLM_F_REPLACE, row); }

int DeleteArpRow(const TNetArpRow& row) { return ChangeNeighbour(RTM_DELNEIGH, 0, row); }

// Starts with a space because it is appended straight to the system's error text.
std::string PermissionHint() { return " (изменение таблицы ARP требует прав root или CAP_NET_ADMIN)"; }

bool IsPermissionError(int code) { return code == EPERM || code == EACCES; }

}  // namespace platform
