// labels: tsan
#include "IpcManager.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr int threads = 4;
constexpr int perThread = 100000;

// Code: thread in the top byte, sequence number below. The loop checks that
// every code is whole and that each thread's codes come in order, once.
struct Receiver {
  IpcManager* mgr;
  std::vector<int> next = std::vector<int>(threads, 0);
  int received = 0;
  int malformed = 0;
};

void receive(int code, void* arg) {
  auto* r = static_cast<Receiver*>(arg);
  int thread = code >> 24, seq = code & 0xFFFFFF;
  if (thread < 0 || thread >= threads || seq != r->next[thread])
    ++r->malformed;
  else
    ++r->next[thread];
  if (++r->received == threads * perThread)
    r->mgr->stop();
}

TEST(IpcWakeUp, CodesFromFourThreadsArriveWholeInOrderAndNoneLost) {
  IpcManager mgr("wake", false);
  Receiver receiver{&mgr};
  ASSERT_TRUE(mgr.setWakeUp(receive, &receiver));
  std::vector<std::thread> senders;
  std::vector<int> failures(threads, 0);
  for (int t = 0; t < threads; ++t)
    senders.emplace_back([&mgr, &failures, t] {
      for (int i = 0; i < perThread; ++i)
        if (!mgr.wakeUp((t << 24) | i))
          ++failures[t];
    });
  mgr.run();
  for (auto& s : senders)
    s.join();
  EXPECT_EQ(receiver.received, threads * perThread);
  EXPECT_EQ(receiver.malformed, 0);
  for (int t = 0; t < threads; ++t) {
    EXPECT_EQ(receiver.next[t], perThread) << "thread " << t;
    EXPECT_EQ(failures[t], 0) << "thread " << t;
  }
}

}  // namespace
