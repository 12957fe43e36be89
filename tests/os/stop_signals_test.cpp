// Stop signals: while a StopSignals object lives, SIGTERM, SIGINT and SIGHUP
// set its event and are remembered instead of ending the process; a second
// one of a kind ends it; the handlers that were there before come back.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/os/event.h"
#include "platform/os/stop_signals.h"

namespace {

TEST(StopSignals, EachSignalSetsTheEventAndTheOldHandlersComeBack) {
  EXPECT_EQ(ov::StopSignalEvent(), nullptr);
  const struct {
    int number;
    const char* name;
  } cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ov::StopSignals stop;
      ASSERT_TRUE(stop.IsActive());
      // One at a time.
      ov::StopSignals second;
      EXPECT_FALSE(second.IsActive());
      ov::Event* event = ov::StopSignalEvent();
      ASSERT_NE(event, nullptr);
      EXPECT_EQ(ov::StopSignalNumber(), 0);
      EXPECT_EQ(event->Wait(0), ov::kWaitTimeout);
      ASSERT_EQ(::raise(c.number), 0);
      // The watcher sets the event once it has read the handler's byte.
      EXPECT_EQ(event->Wait(ov::kInfinite), ov::kWaitObject0);
      EXPECT_EQ(ov::StopSignalNumber(), c.number);
      EXPECT_EQ(ov::StopSignalName(c.number), c.name);
    }
    EXPECT_EQ(ov::StopSignalEvent(), nullptr);
    struct sigaction now {};
    ASSERT_EQ(::sigaction(c.number, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

TEST(StopSignals, ASecondSignalEndsTheProcess) {
  EXPECT_EXIT(
      {
        ov::StopSignals stop;
        ::raise(SIGTERM);
        ov::StopSignalEvent()->Wait(ov::kInfinite);
        ::raise(SIGTERM);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// A signal ignored when the object is made (as under nohup) stays ignored;
// from IgnoreStopSignals on, the handled ones are ignored too, also once the
// object is gone, and a signal then changes nothing.
TEST(StopSignals, AnIgnoredSignalStaysIgnoredAndIgnoringOutlivesTheObject) {
  auto handler = [](int number) {
    struct sigaction now {};
    ::sigaction(number, nullptr, &now);
    return now.sa_handler;
  };
  ::signal(SIGHUP, SIG_IGN);
  {
    ov::StopSignals stop;
    ASSERT_TRUE(stop.IsActive());
    EXPECT_EQ(handler(SIGHUP), SIG_IGN);
    EXPECT_NE(handler(SIGTERM), SIG_IGN);
    EXPECT_NE(handler(SIGTERM), SIG_DFL);
    ov::IgnoreStopSignals();
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(ov::StopSignalNumber(), 0);
  }
  for (int number : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EQ(handler(number), SIG_IGN) << number;
    ::signal(number, SIG_DFL);
  }
}

}  // namespace
