#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "support/LogCapture.h"
#include "TftpPeer.h"
#include "comm/TaskState.h"
#include "wince/TrivialFTP.h"

namespace {

std::string RandomImage(size_t size, unsigned seed = 7) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

struct TRun {
  TTaskState State;
  TTrivialFTP Ftp{State};
  std::string Error;

  explicit TRun(const TTftpPeer& peer, int timeout = 300, int repeats = 3) {
    Ftp.LocalPort = 0;
    Ftp.Host = "127.0.0.1";
    Ftp.Port = peer.ListenPort();
    Ftp.BlockTimeout = timeout;
    Ftp.MaxRepeatCount = repeats;
  }
  void Send(const std::string& image) {
    std::istringstream stream(image);
    try {
      Ftp.SendFile(stream, "boot.bin");
    } catch (const Exception& e) {
      Error = e.GetMessage();
    }
  }
};

}  // namespace

TEST(WinceTrivialFTP, BlocksAndEndOfImageForImageSizes) {
  struct Case {
    size_t Size;
    int Blocks;
  };
  for (Case c : {Case{1024, 2}, Case{1025, 3}, Case{100, 1}}) {
    SCOPED_TRACE(c.Size);
    TTftpPeer peer({.WrqReply = TTftpPeer::TWrqReply::PlainAck});
    TRun run(peer);
    std::string image = RandomImage(c.Size);
    run.Send(image);
    peer.Join();
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(peer.Received, image);
    EXPECT_EQ(peer.DataPackets, c.Blocks);  // no empty block at the end
    EXPECT_TRUE(peer.EndOfImage);
    EXPECT_EQ(run.State.GetPosition(), c.Blocks);
    EXPECT_EQ(run.State.GetMaximum(), c.Blocks);
    EXPECT_EQ(run.Ftp.GetErrorCount(), 0);
  }
  // The write request as the terminal reads it.
  TTftpPeer peer({});
  TRun run(peer);
  run.Send("x");
  peer.Join();
  EXPECT_EQ(peer.Request, std::string("\0\2boot.bin\0octet\0blksize\0" "512\0", 29));
}

TEST(WinceTrivialFTP, EmptyImageSendsNothing) {
  TTftpPeer peer({});
  TRun run(peer);
  run.Send("");
  peer.Join();
  EXPECT_EQ(run.Error, "");
  EXPECT_FALSE(peer.WrqSeen);
}

TEST(WinceTrivialFTP, OptionAcknowledgementDecidesTheBlockSize) {
  struct Case {
    const char* Name;
    TTftpPeer::TOptions Options;
    int BlockSize;
  };
  const Case cases[] = {
      {"plain ack keeps 512", {.WrqReply = TTftpPeer::TWrqReply::PlainAck}, 512},
      {"smaller size taken", {.BlockSizeLimit = 256}, 256},
      {"other option first", {.WrqReply = TTftpPeer::TWrqReply::RawOptionAck,
                              .RawOptionAck = std::string("tsize\0" "100\0", 10)}, 512},
      {"letter case ignored", {.WrqReply = TTftpPeer::TWrqReply::RawOptionAck,
                               .RawOptionAck = std::string("BLKSIZE\0" "128\0", 12)}, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTftpPeer peer(c.Options);
    TRun run(peer);
    std::string image = RandomImage(3000);
    run.Send(image);
    peer.Join();
    ASSERT_EQ(run.Error, "");
    EXPECT_EQ(peer.Received, image);
    const int blocks = static_cast<int>((3000 + c.BlockSize - 1) / c.BlockSize);
    EXPECT_EQ(peer.DataPackets, blocks);
    // The progress maximum follows the acknowledged size, so the bar ends full.
    EXPECT_EQ(run.State.GetMaximum(), blocks);
    EXPECT_EQ(run.State.GetPosition(), blocks);
  }
}

TEST(WinceTrivialFTP, RefusedWriteRequests) {
  struct Case {
    const char* Name;
    TTftpPeer::TOptions Options;
    const char* Message;
  };
  const Case cases[] = {
      {"error packet", {.WrqReply = TTftpPeer::TWrqReply::Error, .ErrorText = "Disk is write protected"},
       "Disk is write protected"},
      // A late BOOTME from the terminal is no TFTP reply.
      {"late BOOTME", {.WrqReply = TTftpPeer::TWrqReply::LateBootMe}, "Некорректный ответ от TFTP сервера"},
      {"block size 0", {.WrqReply = TTftpPeer::TWrqReply::RawOptionAck,
                        .RawOptionAck = std::string("blksize\0" "0\0", 10)}, "Некорректный ответ от TFTP сервера"},
      {"block size above the request", {.WrqReply = TTftpPeer::TWrqReply::RawOptionAck,
                                        .RawOptionAck = std::string("blksize\0" "1024\0", 13)},
       "Некорректный ответ от TFTP сервера"},
      {"no answer", {.WrqReply = TTftpPeer::TWrqReply::Silence}, "Превышен таймаут передачи блока. Номер блока: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTftpPeer peer(c.Options);
    TRun run(peer, 100, 2);
    run.Send(RandomImage(2000));
    peer.Join();
    EXPECT_EQ(run.Error, c.Message);
    EXPECT_EQ(peer.DataPackets, 0);
    EXPECT_FALSE(run.Ftp.IsOpen());
  }
}

TEST(WinceTrivialFTP, FailuresDuringTheBlocks) {
  struct Case {
    const char* Name;
    TTftpPeer::TOptions Options;
    const char* Message;
  };
  const Case cases[] = {
      {"error packet at block 3", {.ErrorAtBlock = 3}, "Ошибка TFTP: disk full"},
      {"silence from block 4", {.SilenceFromBlock = 4}, "Превышен таймаут передачи блока (#4)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTftpPeer peer(c.Options);
    TRun run(peer, 100, 2);
    run.Send(RandomImage(10 * 512));
    peer.Join();
    EXPECT_EQ(run.Error, c.Message);
    EXPECT_FALSE(peer.EndOfImage);
    EXPECT_FALSE(run.Ftp.IsOpen());
  }
}

TEST(WinceTrivialFTP, LostBlocksAreRepeatedAndCounted) {
  TTftpPeer peer({.DropBlock = {{2, 1}, {5, 2}}});
  TRun run(peer, 150, 3);
  std::string image = RandomImage(8 * 512);
  run.Send(image);
  peer.Join();
  EXPECT_EQ(run.Error, "");
  EXPECT_EQ(peer.Received, image);
  EXPECT_EQ(run.Ftp.GetErrorCount(), 3);
  EXPECT_EQ(run.State.GetErrorCount(), 3);
}

TEST(WinceTrivialFTP, StaleAckIsCountedAndLoggedButNotAnsweredWithARepeat) {
  TLogCapture log;
  TTftpPeer peer({.StaleAckAt = 3});
  TRun run(peer, 2000, 3);
  std::string image = RandomImage(5 * 512);
  run.Send(image);
  peer.Join();
  EXPECT_EQ(run.Error, "");
  EXPECT_EQ(peer.Received, image);
  EXPECT_EQ(run.Ftp.GetErrorCount(), 1);
  EXPECT_EQ(peer.DataSeen[3], 1);  // waited for the right ack instead of resending
  EXPECT_EQ(log.Count("Неверный номер блока. Ожидался: 3 (0003), получен: 2 (0002)"), 1);
}

TEST(WinceTrivialFTP, DatagramsFromOthersNeverTakeOverTheTransfer) {
  struct Case {
    const char* Name;
    TTftpPeer::TOptions Options;
  };
  for (const Case& c : {Case{"foreign host", {.ForeignHost = true}}, Case{"terminal's other port", {.ForeignPort = true}},
                        Case{"both", {.ForeignHost = true, .ForeignPort = true}}}) {
    SCOPED_TRACE(c.Name);
    TTftpPeer peer(c.Options);
    TRun run(peer);
    std::string image = RandomImage(20 * 512 + 7);
    run.Send(image);
    peer.Join();
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(peer.Received, image);
    EXPECT_TRUE(peer.EndOfImage);
    for (auto [block, times] : peer.DataSeen) EXPECT_EQ(times, 1) << block;
  }
}

TEST(WinceTrivialFTP, BlockNumbersWrapAndTheTransferEndsAfterItsLastBlock) {
  TTftpPeer peer({.BlockSizeLimit = 8});
  TRun run(peer);
  run.Ftp.BlockSize = 8;
  std::string image = RandomImage(8 * 65540 + 3);
  run.Send(image);
  peer.Join();
  EXPECT_EQ(run.Error, "");
  EXPECT_EQ(peer.Received, image);
  EXPECT_EQ(peer.DataPackets, 65541);
  EXPECT_EQ(peer.DataSeen[0], 1);  // 65535 is followed by 0
  EXPECT_EQ(run.State.GetPosition(), 65541);
}

TEST(WinceTrivialFTP, CancelEndsTheTransferAtOnceWithoutEndPacket) {
  TTftpPeer peer({.SilenceFromBlock = 3});
  TRun run(peer, 5000, 5);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.Ftp.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  run.Send(RandomImage(10 * 512));
  auto took = std::chrono::steady_clock::now() - start;
  stopper.join();
  peer.Join();
  EXPECT_EQ(run.Error, "");
  EXPECT_TRUE(run.Ftp.GetAborted());
  EXPECT_FALSE(peer.EndOfImage);
  EXPECT_EQ(run.State.GetPosition(), 2);
  EXPECT_EQ(run.Ftp.GetErrorCount(), 0);  // the cut-short wait is no error
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}
