#pragma once
// RenderQueue: the one-way channel from the render process back to the
// editing process: progress percentages and the final result, one 4-byte
// RenderMessage each. The render process writes (every export job owns a
// writer); the mixer's render thread reads.
//
// Each render has a queue of its own (RenderQueueName: "VEX_MESSAGE_QUEUE"
// with the editing process's id, its start time and a count of its renders).
// The mixer makes it before the render process starts and names it on that
// process's command line (-q): renders side by side never read, fill or end
// each other's queue, and a render started without a name reports to nobody
// (its writes succeed without going anywhere). A render process can outlive
// the mixer that started it and go on writing to its queue; a later mixer
// that gets the same process id has another start time, so it never names
// that queue again, and it refuses a queue that exists before it makes it
// (CreateNew).
//
// A write that cannot complete within 5000 ms (a full or broken queue), or a
// named queue that could not be made, fails the render: the reader would
// find the process ended without a result and report the render as failed,
// so the render winds down as a failed one (its file deleted, the reason
// printed) and the process's exit code says it (1; 0 whenever the result
// went out).
//
// Thread: one thread per object.

#include <cstdint>

#include "platform/os/message_queue.h"
#include "platform/os/ov_string.h"

namespace engine {

inline constexpr char16_t kRenderQueueName[] = u"VEX_MESSAGE_QUEUE";

// The queue of render `count` of this process: "VEX_MESSAGE_QUEUE
// 4242.918273-3", with the process's id and its start time, which no other
// process that had this id shares.
ov::String RenderQueueName(uint32_t count);

enum : uint8_t {
  kRenderNothing = 0,
  kRenderProgress = 1,
  kRenderResult = 2,
};

// byte 0 kind, byte 1 value (percent 0-100, or 1 success / 0 failure).
struct RenderMessage {
  uint8_t kind = kRenderNothing;
  uint8_t value = 0;
  uint8_t zero[2] = {0, 0};
};
static_assert(sizeof(RenderMessage) == 4);

class RenderQueue {
 public:
  static constexpr uint32_t kWriteTimeoutMs = 5000;
  static constexpr uint32_t kReadTimeoutMs = 250;
  // No queue: nothing is reported and nothing read.
  RenderQueue() = default;
  // Creates or opens the queue `name`; an empty name is no queue.
  RenderQueue(bool readAccess, const ov::String& name);
  ~RenderQueue();
  RenderQueue(const RenderQueue&) = delete;
  RenderQueue& operator=(const RenderQueue&) = delete;

  // Creates or opens the queue `name` in place of the one held; an empty
  // name is no queue. False when a named queue could not be made (error()
  // says why).
  bool Open(bool readAccess, const ov::String& name);
  // Makes the reader of a queue `name` that no process holds yet. False,
  // holding nothing, when the queue exists already (error() 183: another
  // process made it and may write to it) or cannot be made.
  bool CreateNew(const ov::String& name);
  bool IsOpen() const { return queue_.IsValid(); }
  // Whether a queue was asked for: only then do writes go anywhere, and
  // only then can they fail.
  bool named() const { return !name_.IsEmpty(); }
  const ov::String& name() const { return name_; }
  // Why the queue could not be made, or why the last write failed (0 when
  // neither happened).
  uint32_t error() const { return error_; }
  void Close();
  // Writes {1, percent} unless percent is the last one sent. False when the
  // write failed.
  bool SendProgress(int percent);
  // False when the result could not be written (ResultLost then holds).
  bool SendResult(bool ok);
  // The next message, waiting at most `timeoutMs`; kind 0 when none came.
  RenderMessage Receive(uint32_t timeoutMs = kReadTimeoutMs);

  // Whether a result of this process could not be written to its named
  // queue.
  static bool ResultLost();

 private:
  bool Write(const RenderMessage& message);

  ov::MessageQueue queue_;
  ov::String name_;
  uint32_t error_ = 0;
  int lastPercent_ = -1;
};

}  // namespace engine
