// The Win32 platform layer under wine: the version resource, UTF-8 paths through the wide
// calls, the log file's sharing, system texts, the SERIALCOMM list, and the Winsock wake
// and datagram edges.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "core/Exceptions.h"
#include "core/VersionInfo.h"
#include "platform/ComPortMap.h"
#include "platform/Platform.h"
#include "platform/UdpSocket.h"
#include "support/Millis.h"
#include "support/TestEnv.h"

namespace {

using Clock = std::chrono::steady_clock;

using testsupport::MsSince;

TEST(WindowsPlatform, TheVersionIsTheResourcesFileVersion) {
  // This executable carries 7.6.5.4 (TestVersion.rc); the project's own numbers differ.
  EXPECT_EQ(GetFileVersionText(), "7.6.5.4");
  // Were the two numbers equal, the check above would also pass for a version taken from the build
  // instead of the resource.
  EXPECT_NE(GetFileVersionText(), VORLINK_PROJECT_VERSION);
}

TEST(WindowsPlatform, CyrillicPathsGoThroughTheWideCalls) {
  testenv::TTempFolder temp("vorlink-win32-");
  const std::string folder = temp.Path + "\\Образы С7";
  ASSERT_TRUE(std::filesystem::create_directory(std::filesystem::u8path(folder)));
  const std::string file = folder + "\\настройки.ini";
  // The length 17 is given because the data holds a zero byte: 13 for the section line with its CR
  // LF, then 4 more. C0 E1 is not valid UTF-8, so any text conversion on the way to disk or back
  // would show.
  const std::string data("[AppParams]\r\n\xC0\xE1\x00z", 17);
  platform::ReplaceFileContents(file, data);
  EXPECT_TRUE(platform::FileExists(file));
  EXPECT_FALSE(platform::FileExists(folder));
  EXPECT_TRUE(platform::DirectoryExists(folder));
  EXPECT_EQ(platform::ReadWholeFile(file), data);
  // The temporary name beside the target must be gone once the contents are replaced.
  EXPECT_FALSE(platform::FileExists(file + ".tmp"));
  // The name on disk is the UTF-16 form of the UTF-8 text, not its bytes in a code page.
  WIN32_FIND_DATAW found;
  // Searches with the system call itself, so a wrong conversion that the layer makes the same way
  // in writing and reading can't hide.
  HANDLE search = FindFirstFileW((std::filesystem::u8path(folder) / L"*.ini").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(found.cFileName, L"настройки.ini");
  FindClose(search);

  try {
    platform::ReadWholeFile(folder + "\\нет такого.ini");
    ADD_FAILURE() << "read a missing file";
  } catch (const EOSError& e) {
    // The folder exists and only the file is missing; a missing folder would give
    // ERROR_PATH_NOT_FOUND instead.
    EXPECT_EQ(e.ErrorCode, ERROR_FILE_NOT_FOUND);
  }
}

TEST(WindowsPlatform, TheLogFileIsAppendedAndSharedWithReadersOnly) {
  testenv::TTempFolder temp("vorlink-win32-");
  const std::string log = temp.Path + "\\vorlink.log";
  platform::FileHandle first = platform::OpenForAppend(log);
  ASSERT_NE(first, platform::kInvalidFile);
  platform::WriteFile(first, "one\r\n");
  // A second writer is refused while the file is open; a reader is let in.
  EXPECT_EQ(platform::OpenForAppend(log), platform::kInvalidFile);
  // Windows checks sharing both ways: the reader's own open must also allow the writer that
  // already holds the file, or this read fails.
  EXPECT_EQ(platform::ReadWholeFile(log), "one\r\n");
  platform::CloseFile(first);
  // Closing gives up the hold on the file, so the second open succeeds, and its text must land
  // after the first line, not over it.
  platform::FileHandle again = platform::OpenForAppend(log);
  ASSERT_NE(again, platform::kInvalidFile);
  platform::WriteFile(again, "two\r\n");
  platform::CloseFile(again);
  EXPECT_EQ(platform::ReadWholeFile(log), "one\r\ntwo\r\n");
  // An empty path gives the invalid handle, not an exception.
  EXPECT_EQ(platform::OpenForAppend(""), platform::kInvalidFile);
}

TEST(WindowsPlatform, SystemTextsEndWithoutFullStopOrLineBreak) {
  for (int code : {int(ERROR_FILE_NOT_FOUND), int(ERROR_ACCESS_DENIED), int(WSAEADDRINUSE)}) {
    std::string text = platform::SystemErrorText(code);
    // Has to stop the test here, since back() on an empty string is undefined.
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  }
  EXPECT_EQ(EOSError(ERROR_FILE_NOT_FOUND).ErrorCode, ERROR_FILE_NOT_FOUND);
}

// The registry's port list, as serial drivers write it: one value per port.
class SerialCommValues {
 public:
  explicit SerialCommValues(std::vector<std::pair<std::wstring, std::wstring>> values) : Values(std::move(values)) {
    // Opens the key if it is already there and creates it otherwise; a volatile key is not kept
    // over a restart of the system.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &Key, nullptr) != ERROR_SUCCESS)
      Key = nullptr;
    // REG_SZ sizes are in bytes and include the closing zero: COM2 is 5 wide characters, 10 bytes.
    for (auto& [name, data] : Values)
      if (Key)
        RegSetValueExW(Key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }
  // Deletes just the values written here and leaves the key, so entries of real ports survive the
  // test.
  ~SerialCommValues() {
    if (!Key) return;
    for (auto& [name, data] : Values) RegDeleteValueW(Key, name.c_str());
    RegCloseKey(Key);
  }
  bool Ok() const { return Key != nullptr; }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> Values;
  HKEY Key = nullptr;
};

TEST(WindowsPlatform, TheRegistrysPortsAreOrderedByTheNumberAfterThreeCharacters) {
  // Sorted as text, COM10 would come before COM2; the expected order 2, 10, 27 needs the numbers
  // compared.
  SerialCommValues values({{L"\\Device\\VorlinkTest0", L"COM10"},
                           {L"\\Device\\VorlinkTest1", L"COM2"},
                           {L"\\Device\\VorlinkTest2", L"COMX"},     // no number: left out
                           {L"\\Device\\VorlinkTest3", L"XYZ27"},    // the first three are not read
                           {L"\\Device\\VorlinkTest4", L"COM3a"}});  // not whole: left out
  ASSERT_TRUE(values.Ok());
  std::vector<std::string> ours;
  // The machine may list ports of its own, so only the numbers used here are kept. 3 is among them
  // so that COM3a, if wrongly taken as 3, would show up.
  for (const platform::TComPortEntry& e : platform::ListComPorts())
    if (e.Number == 2 || e.Number == 10 || e.Number == 27 || e.Number == 3)
      ours.push_back(std::to_string(e.Number) + " " + e.Path);
  // XYZ27 comes back as COM27: the path is built from the number, not from the registry's text.
  EXPECT_EQ(ours, (std::vector<std::string>{"2 \\\\.\\COM2", "10 \\\\.\\COM10", "27 \\\\.\\COM27"}));
  EXPECT_EQ(platform::ComPortPath(7), "\\\\.\\COM7");
  EXPECT_EQ(platform::ComPortPath(32), "\\\\.\\COM32");
}

TEST(WindowsPlatform, TheSocketWakeEndsAWaitEarlyAndStaysUntilReset) {
  platform::TUdpSocket socket;
  ASSERT_TRUE(socket.Create());
  ASSERT_TRUE(socket.Bind(platform::InetAddr("127.0.0.1"), 0));
  platform::TSocketWake wake;
  EXPECT_FALSE(wake.IsSet());

  auto start = Clock::now();
  EXPECT_EQ(socket.WaitReadable(250, &wake), platform::TWaitResult::TimedOut);
  // 50 ms less than the wait asked for, to allow for coarse system timers.
  EXPECT_GE(MsSince(start), 200);

  // Sets the wake from another thread while the main one is already waiting, the case that a flag
  // checked only before the wait would miss.
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    wake.Set();
  });
  start = Clock::now();
  EXPECT_EQ(socket.WaitReadable(5000, &wake), platform::TWaitResult::Woken);
  // The wake comes after about 100 ms; the bound leaves room for a slow machine yet stays well
  // under the 5000 ms time-out.
  EXPECT_LT(MsSince(start), 2000);
  setter.join();
  EXPECT_TRUE(wake.IsSet());
  // Nobody calls Set again: the earlier wake still holds, so a wait begun after it also returns
  // Woken.
  EXPECT_EQ(socket.WaitReadable(5000, &wake), platform::TWaitResult::Woken);
  wake.Reset();
  EXPECT_FALSE(wake.IsSet());
  // After Reset the same wait runs to its time-out again, so one wake object can serve many waits.
  EXPECT_EQ(socket.WaitReadable(50, &wake), platform::TWaitResult::TimedOut);
}

TEST(WindowsPlatform, DatagramsArriveCutToTheBufferAndUnreachablePeersStaySilent) {
  platform::TUdpSocket a, b;
  ASSERT_TRUE(a.Create());
  ASSERT_TRUE(b.Create());
  ASSERT_TRUE(a.Bind(platform::InetAddr("127.0.0.1"), 0));
  ASSERT_TRUE(b.Bind(platform::InetAddr("127.0.0.1"), 0));
  const platform::TSockAddrIn toB{platform::InetAddr("127.0.0.1"), b.LocalPort()};
  // 1500 + 4 = 1504 bytes go out as one datagram, longer than the 1024 the receiver will ask for.
  ASSERT_EQ(a.SendTo(std::string(1500, 'x') + "tail", toB), 1504);
  ASSERT_EQ(b.WaitReadable(2000), platform::TWaitResult::Readable);
  std::string data;
  platform::TSockAddrIn from;
  // Winsock says WSAEMSGSIZE for a datagram longer than the buffer; it counts as cut.
  EXPECT_EQ(b.ReceiveFrom(data, 1024, from), 1024);
  // The remaining 480 bytes, "tail" among them, are dropped with the datagram and don't come with
  // a later receive.
  EXPECT_EQ(data, std::string(1024, 'x'));
  EXPECT_EQ(from.Port, a.LocalPort());

  // Sending to a port nobody holds: no WSAECONNRESET on the next wait or receive.
  platform::TUdpSocket gone;
  ASSERT_TRUE(gone.Create());
  ASSERT_TRUE(gone.Bind(platform::InetAddr("127.0.0.1"), 0));
  // Binding and closing a socket yields a port that was free a moment ago; its number has to be
  // read before Close.
  const platform::TSockAddrIn toGone{platform::InetAddr("127.0.0.1"), gone.LocalPort()};
  gone.Close();
  ASSERT_EQ(a.SendTo("ping", toGone), 4);
  // By default Winsock reports the ICMP "port unreachable" answer on the sending socket, which
  // would make it readable with an error. The 300 ms give that answer time to arrive, and the wait
  // must still time out.
  EXPECT_EQ(a.WaitReadable(300), platform::TWaitResult::TimedOut);
}

}  // namespace
