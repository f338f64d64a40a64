// The EBoot console as the menu dialogue relies on it: the boot prompt answered with a
// blank, the banner, item lines parsed as tag, blank, name, colon, value, the selection
// prompt without a line end, and the keys and value prompts.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "TestLine.h"
#include "support/SimProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Talks to the simulated EBoot terminal on port 5 as a person at its menu would. Console opens the
// port, which by default switches the terminal on, and ToMenu must then come first to answer the
// boot prompt. After that each step writes a key or value and reads up to the next prompt, so no
// old text is left to confuse the step after it. MenuItems turns the captured text into a map for
// the checks. Tests without a boot menu, or at another speed, use TestLine directly.
std::string Trim(const std::string& s) {
  // The unsigned casts below keep bytes from 0x80 up from counting as negative and being trimmed.
  // Text of blanks alone gives an empty string.
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// The items of the last menu in the text, read the way the menu dialogue reads them.
std::map<std::string, std::string> MenuItems(const std::string& text) {
  // The last banner counts, since captured text may hold earlier menus with old values. Without a
  // banner the map stays empty, and a lookup then yields an empty string that fails the
  // comparison.
  size_t banner = text.rfind("Ethernet Boot Loader Configuration");
  std::map<std::string, std::string> items;
  if (banner == std::string::npos) return items;
  size_t pos = text.find('\n', banner);
  while (pos != std::string::npos) {
    size_t next = text.find('\n', pos + 1);
    if (next == std::string::npos) break;  // the unfinished line is no item
    std::string line = text.substr(pos + 1, next - pos - 1);
    size_t blank = line.find(' ');
    std::string rest = blank == std::string::npos ? line : line.substr(blank + 1);
    size_t colon = rest.find(':');
    // The first colon splits name from value, so a MAC address keeps its own colons. A line
    // without a colon is skipped, and a name that comes twice keeps its later value.
    if (colon != std::string::npos) items[Trim(rest.substr(0, colon))] = Trim(rest.substr(colon + 1));
    pos = next;
  }
  return items;
}

class Console {
 public:
  explicit Console(const std::string& path) : line(path, 115200) {}

  // Switched on by the open: answer the boot prompt and wait for the selection prompt.
  std::string ToMenu() {
    std::string boot;
    EXPECT_TRUE(line.ReadUntil("[SPACE] to enter boot monitor", 3000, &boot)) << boot;
    std::string rest;
    // The result is ignored: a missing line end costs half a second here and is checked by the
    // first test, which gets this text back from ToMenu.
    line.ReadUntil("\n", 500, &rest);
    line.Write(" ");
    return boot + rest + Selection();
  }
  // Everything up to the selection prompt, which must be the unfinished end of the text.
  std::string Selection(int timeoutMs = 2000) {
    std::string text;
    EXPECT_TRUE(line.ReadUntil("Enter your selection:", timeoutMs, &text)) << text;
    // ReadUntil may stop at the colon. Another 30 ms collects the blank after it, and also a stray
    // line end, which would then fail the comparison.
    text += line.ReadFor(30);
    EXPECT_EQ(text.substr(text.rfind("Enter your selection:")), "Enter your selection: ") << "no line end after it";
    return text;
  }
  // A value prompt: the unfinished line holding the text and a colon.
  std::string Prompt(const std::string& expected) {
    std::string text;
    EXPECT_TRUE(line.ReadUntil(expected, 1000, &text)) << text;
    text += line.ReadFor(30);
    // With no line end in the text, rfind gives npos, and npos + 1 wraps to 0, so the whole text
    // is taken as the last line.
    std::string last = text.substr(text.rfind('\n') + 1);
    EXPECT_NE(last.find(expected), std::string::npos) << last;
    EXPECT_NE(last.find(':'), std::string::npos) << last;
    return last;
  }
  // For keys that lead straight back to the menu. A key that asks for a value would time out here,
  // because the selection prompt comes after the value.
  std::map<std::string, std::string> Key(const std::string& keys) {
    line.Write(keys);
    return MenuItems(Selection());
  }
  TestLine line;
};

TEST(SimEBootConsole, BootPromptBannerItemsAndSelection) {
  SimProcess sim({"--eboot", "5", "--mac", "00-1F-02-03-04-05"});
  Console c(sim.ComPath(5));
  c.line.Write("\r0");  // what the loader sends on opening: lost while the terminal boots
  std::string text = c.ToMenu();
  size_t prompt = text.find("[SPACE] to enter boot monitor");
  ASSERT_NE(prompt, std::string::npos);
  EXPECT_NE(text.find('\n', prompt), std::string::npos) << "the boot prompt is a complete line";
  ASSERT_NE(text.find("Ethernet Boot Loader Configuration"), std::string::npos);
  auto items = MenuItems(text);
  EXPECT_EQ(items["IP address"], "192.168.1.100");
  EXPECT_EQ(items["Subnet mask"], "255.255.255.0");
  EXPECT_EQ(items["DHCP"], "DISABLED");
  EXPECT_EQ(items["MAC address"], "00:1F:02:03:04:05");
  EXPECT_EQ(items["Support BinFS"], "DISABLED");
  EXPECT_EQ(items["USB"], "ON");
  // Just the number and the blank are compared, so the words after them may change.
  EXPECT_EQ(items["Boot delay"].substr(0, 2), "3 ");
  EXPECT_EQ(items["Startup image"], "LAUNCH EXISTING");
  EXPECT_EQ(items["Kernel Debugger"], "DISABLED");
  EXPECT_EQ(items["Program RAM image into Boot Media"], "ENABLED");
  EXPECT_EQ(items["Set UDID"], "00.1F.02.03.04.05");

  // "0" after a lone carriage return prints the menu again, banner and all.
  c.line.Write("\r");
  c.line.Write("0");
  std::string again = c.Selection();
  EXPECT_NE(again.find("Ethernet Boot Loader Configuration"), std::string::npos);
}

TEST(SimEBootConsole, ToggleKeysAndValuePrompts) {
  SimProcess sim({"--eboot", "5", "--mac", "00-1F-02-03-04-05"});
  Console c(sim.ComPath(5));
  c.ToMenu();
  struct Toggle {
    const char* key;
    const char* item;
    const char* value;
  } toggles[] = {{"3", "DHCP", "ENABLED"}, {"B", "Support BinFS", "ENABLED"}, {"Z", "USB", "OFF"},
                 {"3", "DHCP", "DISABLED"}, {"z", "USB", "ON"}};
  // The rows run in order on one terminal and build on each other: the second "3" turns DHCP off
  // again, and a lower-case "z" must undo what "Z" did.
  for (const Toggle& t : toggles) EXPECT_EQ(c.Key(t.key)[t.item], t.value) << t.key;

  // One key leads through two prompts, and the menu returns after the second value. Each answer
  // waits for its prompt.
  c.line.Write("1");
  c.Prompt("Enter IP address, or CR for default");
  c.line.Write("10.1.2.3\r");
  c.Prompt("Enter Subnet Masks, or CR for default");
  c.line.Write("255.255.0.0\r");
  auto items = MenuItems(c.Selection());
  EXPECT_EQ(items["IP address"], "10.1.2.3");
  EXPECT_EQ(items["Subnet mask"], "255.255.0.0");

  // CR keeps the address; a value that is no address is refused.
  c.line.Write("1");
  c.Prompt("Enter IP address");
  c.line.Write("\r");
  c.Prompt("Enter Subnet Masks");
  c.line.Write("255.0.255.0\r");
  items = MenuItems(c.Selection());
  EXPECT_EQ(items["IP address"], "10.1.2.3");
  EXPECT_EQ(items["Subnet mask"], "255.255.0.0");

  struct Mac {
    const char* typed;
    const char* shown;
  } macs[] = {{"12.34\r", "00:1F:02:03:12:34"}, {"00.0a\r", "00:1F:02:03:00:0A"}, {"ff.ff\r", "00:1F:02:03:FF:FF"},
              {"zz.01\r", "00:1F:02:03:FF:FF"}};
  // The typed text replaces the last two bytes of the address, read as hexadecimal. In the last
  // row "zz" spoils the whole entry, 01 included, so the FF:FF of the row before stays and the
  // order of rows matters.
  for (const Mac& m : macs) {
    c.line.Write("7");
    c.Prompt("Enter new MAC address in hexadecimal");
    c.line.Write(m.typed);
    EXPECT_EQ(MenuItems(c.Selection())["MAC address"], m.shown) << m.typed;
  }
}

TEST(SimEBootConsole, WrittenSettingsOutliveARestartAndUnwrittenOnesDoNot) {
  char name[] = "/tmp/vorlink-sim-eboot-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  // mkstemp is used for a unique name. The file is removed again so that the simulator starts
  // without any stored state.
  std::remove(name);
  {
    SimProcess sim({"--eboot", "5", "--eboot-state", std::string("5=") + name});
    {
      // This console lives in its own scope so that the port is closed before the one below opens
      // it.
      Console c(sim.ComPath(5));
      c.ToMenu();
      c.line.Write("7");
      c.Prompt("MAC address");
      c.line.Write("12.34\r");
      c.Selection();
      EXPECT_EQ(c.Key("W")["MAC address"], "02:00:5C:4A:12:34");
      // Toggled after "W", so this change exists in the running terminal and not in the state
      // file.
      EXPECT_EQ(c.Key("3")["DHCP"], "ENABLED");  // not written
    }
    // Gives the simulator time to notice the close. An open right after it might not be seen as a
    // new one.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Console c(sim.ComPath(5));  // opening switches the terminal off and on
    auto items = MenuItems(c.ToMenu());
    EXPECT_EQ(items["MAC address"], "02:00:5C:4A:12:34");
    // DHCP back at its default shows that the terminal really restarted, so the MAC address above
    // was read from the state and not just kept.
    EXPECT_EQ(items["DHCP"], "DISABLED");
  }
  SimProcess next({"--eboot", "5", "--eboot-state", std::string("5=") + name});
  Console c(next.ComPath(5));
  EXPECT_EQ(MenuItems(c.ToMenu())["MAC address"], "02:00:5C:4A:12:34") << "a second run sees the serial";
  std::remove(name);
}

TEST(SimEBootConsole, FormatsTakeTheirTimeAndIgnoreKeys) {
  SimProcess sim({"--eboot", "5", "--llformat-ms", "200", "--format-ms", "700"});
  Console c(sim.ComPath(5));
  c.ToMenu();
  // "F" is the low-level format, set to 200 ms above, and "9" the format of 700 ms.
  for (auto [key, ms] : {std::pair{"F", 200}, std::pair{"9", 700}}) {
    auto start = Clock::now();
    c.line.Write(key);
    // The pause lets the format begin, so that the "3" arrives during it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    c.line.Write("3");  // typed while formatting: nobody reads it
    auto items = MenuItems(c.Selection(3000));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(took, ms) << key;
    EXPECT_LT(took, ms + 600) << key;
    // A "3" kept for later would have switched DHCP on. One carried out after the first menu would
    // show in the second round.
    EXPECT_EQ(items["DHCP"], "DISABLED") << key;
  }
}

TEST(SimEBootConsole, MenuFaults) {
  {
    SimProcess sim({"--eboot", "5", "--fault", "5=refuse:3B"});
    Console c(sim.ComPath(5));
    c.ToMenu();
    // A refused key still prints the menu again, since Key waits for the selection prompt, but the
    // value does not change.
    EXPECT_EQ(c.Key("3")["DHCP"], "DISABLED");
    EXPECT_EQ(c.Key("B")["Support BinFS"], "DISABLED");
    EXPECT_EQ(c.Key("Z")["USB"], "OFF") << "only the refused keys";
  }
  {
    SimProcess sim({"--eboot", "5", "--fault", "5=noprompt:1"});
    Console c(sim.ComPath(5));
    c.ToMenu();
    c.line.Write("1");
    std::string seen = c.line.ReadFor(200);
    EXPECT_EQ(seen.find(':'), std::string::npos) << seen;
    // Without a prompt to wait for, both values go out at once, each ended by its carriage return.
    c.line.Write("10.0.0.9\r255.0.0.0\r");
    auto items = MenuItems(c.Selection());
    EXPECT_EQ(items["IP address"], "10.0.0.9") << "the value is still taken";
  }
  {
    SimProcess sim({"--eboot", "5", "--fault", "5=nomenu"});
    // A plain line, because ToMenu would fail on the boot prompt that this fault leaves out.
    TestLine line(sim.ComPath(5), 115200);
    std::string text;
    EXPECT_TRUE(line.ReadUntil("Jumping to image", 2000, &text)) << text;
    EXPECT_EQ(text.find("[SPACE]"), std::string::npos);
    line.Write(" ");
    EXPECT_EQ(line.ReadFor(300), "");
  }
}

TEST(SimEBootConsole, WrongSpeedGivesGarbageWithoutLines) {
  SimProcess sim({"--eboot", "5"});
  TestLine line(sim.ComPath(5), 9600);
  std::string got = line.ReadFor(800);
  EXPECT_FALSE(got.empty()) << "the boot text arrives, mangled";
  // A reader that works by lines must never get a complete one at the wrong speed.
  EXPECT_EQ(got.find('\n'), std::string::npos);
  EXPECT_EQ(got.find("Boot"), std::string::npos);
}

TEST(SimEBootConsole, BootModes) {
  {
    SimProcess sim({"--eboot", "5", "--eboot-boot", "signal"});
    TestLine line(sim.ComPath(5), 115200);
    // In this mode opening the port does not boot the terminal; the signal does.
    EXPECT_EQ(line.ReadFor(400), "");
    sim.Signal(SIGUSR2);
    EXPECT_TRUE(line.ReadUntil("[SPACE] to enter boot monitor", 2000));
  }
  {
    SimProcess sim({"--eboot", "5", "--eboot-boot", "menu"});
    Console c(sim.ComPath(5));
    // No ToMenu here: there is no boot prompt to answer, and the menu has to be asked for.
    EXPECT_EQ(c.line.ReadFor(300), "") << "sitting at its menu, it says nothing until asked";
    c.line.Write("\r");
    c.line.Write("0");
    EXPECT_EQ(c.Selection().find("Ethernet Boot Loader Configuration") != std::string::npos, true);
  }
}

TEST(SimEBootConsole, StoredImageLaunchesAfterTheCountdown) {
  SimProcess sim({"--eboot", "5", "--boot-delay", "1"});
  TestLine line(sim.ComPath(5), 115200);
  std::string text;
  // No key is sent during the countdown, and the 3000 ms leave room for the boot text and its one
  // second.
  ASSERT_TRUE(line.ReadUntil("Jumping to image", 3000, &text)) << text;
  EXPECT_NE(text.find("Initiating image launch in 1 seconds"), std::string::npos);
  line.Write(" ");
  EXPECT_EQ(line.ReadFor(300), "") << "the launched image does not read the console";
}

}  // namespace
