#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "TftpdHpa.h"
#include "comm/TaskState.h"
#include "platform/Platform.h"
#include "wince/TrivialFTP.h"

// Against an independent, real server: the file on the server must be the image, byte for
// byte, through the block-number wrap (more than 65535 blocks of 512 bytes). The server's
// transfer ends with the client's last block, also for an image of whole blocks: the file
// is complete when the client is done, not after the server's time-outs.
TEST(WinceTftpdHpa, ImageArrivesByteIdentical) {
  TTftpdHpa server;
  if (!server.Available()) GTEST_SKIP() << server.Reason;
  for (size_t size : {size_t(1), size_t(512 * 3), size_t(512 * 65537 + 100)}) {
    SCOPED_TRACE(size);
    std::mt19937 rng(static_cast<unsigned>(size));
    std::string image(size, '\0');
    for (char& c : image) c = static_cast<char>(rng());
    TTaskState state;
    TTrivialFTP ftp(state);
    server.Aim(ftp);
    std::istringstream stream(image);
    const std::string name = "boot" + std::to_string(size) + ".bin";
    ftp.SendFile(stream, server.RequestName(name));
    EXPECT_FALSE(ftp.GetAborted());
    EXPECT_EQ(state.GetPosition(), static_cast<int32_t>(size / 512 + 1));
    // Waiting for a block after the last one, the server would go on for its time-out (1 s).
    EXPECT_TRUE(server.WaitTransfersEnded(500));
    std::string stored = platform::ReadWholeFile(server.FilePath(name));
    EXPECT_EQ(stored.size(), image.size());
    EXPECT_TRUE(stored == image);
  }
}
