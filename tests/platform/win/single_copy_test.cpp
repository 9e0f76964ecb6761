// The single-copy lock and the hand-over socket between two copies.
#include "platform/win/single_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class SingleCopy : public ::testing::Test {
 protected:
  void TearDown() override { ReleaseSingleCopy(); }
};

TEST_F(SingleCopy, SecondHolderIsRefusedUntilTheFirstLetsGo) {
  ASSERT_TRUE(AcquireSingleCopy("ShellTestLock"));
  // Another process's open of the lock file: a second description cannot take it either.
  const std::string lock = SingleCopyFolder() + "/ShellTestLock.lock";
  const int fd = open(lock.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);
  ReleaseSingleCopy();
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

// The running copy serves on this thread while a second copy asks from another.
uint32_t AskWhileServing(const SingleCopyRequest& request, std::vector<SingleCopyRequest>& served,
                         bool* answered) {
  std::atomic<bool> done{false};
  uint32_t answer = 0;
  bool ok = false;
  std::thread second([&] {
    ok = SendSingleCopyRequest("ShellTestLock", request, 2000, &answer);
    done = true;
  });
  while (!done) {
    ServeSingleCopyRequests([&](const SingleCopyRequest& r) {
      served.push_back(r);
      return r.kind == SingleCopyRequestKind::kHeartbeat ? 1285u : 1u;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  second.join();
  *answered = ok;
  return answer;
}

TEST_F(SingleCopy, RequestsAreAnsweredAndOverlongPathsRefused) {
  ASSERT_TRUE(AcquireSingleCopy("ShellTestLock"));
  std::vector<SingleCopyRequest> served;
  bool answered = false;
  SingleCopyRequest heartbeat;
  EXPECT_EQ(AskWhileServing(heartbeat, served, &answered), 1285u);
  EXPECT_TRUE(answered);

  SingleCopyRequest load;
  load.kind = SingleCopyRequestKind::kLoadFile;
  load.path = std::string(259, 'p');
  EXPECT_EQ(AskWhileServing(load, served, &answered), 1u);
  EXPECT_TRUE(answered);
  ASSERT_EQ(served.size(), 2u);
  EXPECT_EQ(served[1].path, load.path);

  // The second copy never sends a path the running copy would refuse.
  load.path += "q";
  EXPECT_FALSE(SendSingleCopyRequest("ShellTestLock", load, 200, nullptr));
  EXPECT_EQ(served.size(), 2u);
}

TEST_F(SingleCopy, NobodyAnswersWithoutARunningCopy) {
  SingleCopyRequest heartbeat;
  uint32_t answer = 0;
  EXPECT_FALSE(SendSingleCopyRequest("ShellTestNobody", heartbeat, 200, &answer));
}

TEST_F(SingleCopy, MalformedRequestGetsNoAnswer) {
  ASSERT_TRUE(AcquireSingleCopy("ShellTestLock"));
  const std::string path = SingleCopyFolder() + "/ShellTestLock.socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The magic, a load request and a length beyond the bound.
  const unsigned char request[12] = {0x50, 0x4C, 0x56, 0x58, 2, 0, 0, 0, 0x00, 0x10, 0, 0};
  ASSERT_EQ(send(fd, request, sizeof request, 0), 12);
  int calls = 0;
  ServeSingleCopyRequests([&](const SingleCopyRequest&) {
    ++calls;
    return 1u;
  });
  EXPECT_EQ(calls, 0);
  unsigned char reply[4];
  EXPECT_EQ(recv(fd, reply, sizeof reply, 0), 0);  // closed unanswered
  close(fd);
}

int ConnectToRunningCopy() {
  const std::string path = SingleCopyFolder() + "/ShellTestLock.socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(SingleCopy, SilentPeersNeitherHoldTheServerNorTheRequestsBehindThem) {
  ASSERT_TRUE(AcquireSingleCopy("ShellTestLock"));
  std::vector<int> silent;
  for (int i = 0; i < 4; ++i) {
    silent.push_back(ConnectToRunningCopy());
    ASSERT_GE(silent.back(), 0);
  }
  int calls = 0;
  const auto count = [&](const SingleCopyRequest&) {
    ++calls;
    return 1u;
  };
  const auto start = std::chrono::steady_clock::now();
  ServeSingleCopyRequests(count);
  // The reader used to wait up to half a second for each of them, and the studio's loop with it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(calls, 0);

  std::vector<SingleCopyRequest> served;
  bool answered = false;
  EXPECT_EQ(AskWhileServing(SingleCopyRequest{}, served, &answered), 1285u);
  EXPECT_TRUE(answered);

  // A request that arrives in pieces is put together over several calls.
  const int slow = ConnectToRunningCopy();
  ASSERT_GE(slow, 0);
  const unsigned char request[14] = {0x50, 0x4C, 0x56, 0x58, 2, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'};
  ASSERT_EQ(send(slow, request, 5, 0), 5);
  ServeSingleCopyRequests(count);
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(send(slow, request + 5, sizeof request - 5, 0), 9);
  ServeSingleCopyRequests(count);
  EXPECT_EQ(calls, 1);
  unsigned char reply[4];
  EXPECT_EQ(recv(slow, reply, sizeof reply, 0), 4);
  close(slow);

  // Once their time is up the silent ones are closed unanswered.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  ServeSingleCopyRequests(count);
  for (int fd : silent) {
    EXPECT_EQ(recv(fd, reply, sizeof reply, 0), 0);
    close(fd);
  }
  EXPECT_EQ(calls, 1);
}

}  // namespace
