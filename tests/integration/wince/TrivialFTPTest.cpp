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

// Resends the client made, as the peer saw them. On a busy machine an answer may come
// later than the wait a fast link earned, so any transfer may have a few: each must be
// counted as one error.
int Resends(const TTftpPeer& peer) { return peer.DataPackets - peer.Blocks; }

TEST(WinceTrivialFTP, BlocksAndEndOfImageForImageSizes) {
  struct Case {
    size_t Size;
    int Blocks;
    size_t LastBlock;
  };
  // An image of whole blocks ends with an empty one: the terminal (and any TFTP server)
  // knows the transfer is complete before the end-of-image packet.
  for (Case c : {Case{1024, 3, 0}, Case{1025, 3, 1}, Case{100, 1, 100}, Case{512, 2, 0}}) {
    SCOPED_TRACE(c.Size);
    TTftpPeer peer({.WrqReply = TTftpPeer::TWrqReply::PlainAck});
    TRun run(peer);
    std::string image = RandomImage(c.Size);
    run.Send(image);
    peer.Join();
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(peer.Received, image);
    EXPECT_EQ(peer.Blocks, c.Blocks);
    EXPECT_EQ(peer.LastBlockSize, c.LastBlock);
    EXPECT_TRUE(peer.EndOfImage);
    EXPECT_EQ(run.State.GetPosition(), c.Blocks);
    EXPECT_EQ(run.State.GetMaximum(), c.Blocks);
    EXPECT_EQ(run.Ftp.GetErrorCount(), Resends(peer));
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
    const int blocks = 3000 / c.BlockSize + 1;
    EXPECT_EQ(peer.Blocks, blocks);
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

TEST(WinceTrivialFTP, ALostBlockIsResentLongBeforeTheBlockTimeoutAndCounted) {
  TTftpPeer peer({.DropBlock = {{2, 1}, {5, 2}}});
  TRun run(peer, 5000, 3);
  std::string image = RandomImage(8 * 512);
  auto start = std::chrono::steady_clock::now();
  run.Send(image);
  auto took = std::chrono::steady_clock::now() - start;
  peer.Join();
  EXPECT_EQ(run.Error, "");
  EXPECT_EQ(peer.Received, image);
  EXPECT_GE(Resends(peer), 3);
  // Every resend is one error, nothing else is.
  EXPECT_EQ(run.Ftp.GetErrorCount(), Resends(peer));
  EXPECT_EQ(run.State.GetErrorCount(), Resends(peer));
  // The round trip on loopback sets the wait, not the 5 s block time-out (the bound
  // leaves room for a busy machine).
  EXPECT_LT(took, std::chrono::milliseconds(2500));
}

TEST(WinceTrivialFTP, ASilentTerminalIsGivenUpNoSoonerThanAFixedTimeOutWould) {
  struct Case {
    const char* Name;
    TTftpPeer::TOptions Options;
  };
  // Its last acknowledgement repeated while it is silent moves no deadline.
  for (const Case& c : {Case{"silent", {.SilenceFromBlock = 4}},
                        Case{"repeating its last ack", {.SilenceFromBlock = 4, .RepeatAckMs = 20}}}) {
    SCOPED_TRACE(c.Name);
    TLogCapture log;
    TTftpPeer peer(c.Options);
    TRun run(peer, 200, 3);
    auto start = std::chrono::steady_clock::now();
    run.Send(RandomImage(10 * 512));
    auto took = std::chrono::steady_clock::now() - start;
    peer.Join();
    EXPECT_EQ(run.Error, "Превышен таймаут передачи блока (#4)");
    EXPECT_GE(took, std::chrono::milliseconds(3 * 200));
    EXPECT_LT(took, std::chrono::milliseconds(3 * 200 + 700));
    // Block 4 went out more often than the three sends of a fixed time-out, and every send
    // that timed out is counted and logged.
    const int sends = peer.DataSeen[4];
    EXPECT_GT(sends, 3);
    EXPECT_EQ(log.Count("Ошибка чтения блока. Номер блока 4 (0004)"), sends);
    if (c.Options.RepeatAckMs == 0) EXPECT_EQ(run.Ftp.GetErrorCount(), Resends(peer));
    else EXPECT_GT(run.Ftp.GetErrorCount(), Resends(peer));  // each refused ack counts too
  }
}

TEST(WinceTrivialFTP, DuplicateAcknowledgementsOfAResentBlockAreNoErrorAndNoResend) {
  // The acknowledgement of block 3 is late beyond the first wait: the block goes out
  // again, the terminal answers every send, and the later answers come during the blocks
  // after it (each of them acknowledged 2 ms late, so the transfer lasts).
  TLogCapture log;
  TTftpPeer peer({.AckDelayMs = 2, .SlowAck = {{3, 150}}});
  TRun run(peer, 2000, 3);
  std::string image = RandomImage(200 * 512);
  run.Send(image);
  peer.Join();
  EXPECT_EQ(run.Error, "");
  EXPECT_EQ(peer.Received, image);
  EXPECT_GT(peer.DataSeen[3], 2);
  EXPECT_EQ(run.Ftp.GetErrorCount(), Resends(peer));
  EXPECT_EQ(log.Count("Неверный номер блока"), 0);
  EXPECT_EQ(log.Count("Повторное подтверждение блока 3 (0003)"), peer.DataSeen[3] - 1);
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
                        Case{"both", {.ForeignHost = true, .ForeignPort = true}},
                        // The terminal's BOOTME before its answer is no TFTP reply.
                        Case{"late BOOTME", {.WrqReply = TTftpPeer::TWrqReply::LateBootMe}}}) {
    SCOPED_TRACE(c.Name);
    TTftpPeer peer(c.Options);
    TRun run(peer);
    std::string image = RandomImage(20 * 512 + 7);
    run.Send(image);
    peer.Join();
    EXPECT_EQ(run.Error, "");
    EXPECT_EQ(peer.Received, image);
    EXPECT_TRUE(peer.EndOfImage);
    // Refused datagrams are logged, not counted.
    EXPECT_EQ(run.Ftp.GetErrorCount(), Resends(peer));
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
  EXPECT_EQ(peer.Blocks, 65541);
  EXPECT_GE(peer.DataSeen[0], 1);  // 65535 is followed by 0
  EXPECT_EQ(run.State.GetPosition(), 65541);
}

// The loader's stop between its last look at the stop and the transfer's start: the
// transfer's own start must not clear it, or the whole image goes out after a Stop.
TEST(WinceTrivialFTP, StopRequestedBeforeTheTransferSendsNothing) {
  TTftpPeer peer({});
  TRun run(peer);
  run.State.Start(1);
  run.State.RequestStop("Операция прервана пользователем");
  run.Send(RandomImage(10 * 512));
  peer.Join();
  EXPECT_EQ(run.Error, "");
  EXPECT_TRUE(run.Ftp.GetAborted());
  EXPECT_FALSE(peer.WrqSeen);
  EXPECT_EQ(peer.DataPackets, 0);
  EXPECT_TRUE(run.State.GetTerminated());
  EXPECT_FALSE(run.State.GetSuccess());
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
  // The resends while the terminal was silent count; the cut-short wait does not.
  EXPECT_EQ(run.Ftp.GetErrorCount(), Resends(peer) - 1);
  EXPECT_LT(took, std::chrono::milliseconds(1500));
}
