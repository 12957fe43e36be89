/*
 * Wraps a platform message queue that carries fixed-size RenderMessages. Open, which the
 * constructor also calls, binds a name and creates or opens the queue, and CreateNew also refuses
 * a queue that already existed. Write is the shared path under SendProgress and SendResult. Each
 * object keeps its last error and last percent sent.
 */
#include "engine/render_queue.h"

#include <atomic>

#include "platform/os/os_error.h"
#include "platform/os/process_info.h"
#include "platform/os/thread.h"

namespace engine {
namespace {

// Process-wide and never cleared here: once any SendResult fails, ResultLost answers true for the
// rest of the process.
std::atomic<bool> g_resultLost{false};

}  // namespace

ov::String RenderQueueName(uint32_t count) {
  const uint32_t process = ov::GetCurrentProcessId();
  // A function-local static is read once, on the first call, so every queue name of this process
  // carries the same start time.
  static const uint64_t started = ov::ProcessStartTime(process);
  return ov::String::Format(u"%s %u.%u-%u", kRenderQueueName, process, started, count);
}

RenderQueue::RenderQueue(bool readAccess, const ov::String& name) { Open(readAccess, name); }

bool RenderQueue::Open(bool readAccess, const ov::String& name) {
  Close();
  name_ = name;
  error_ = 0;
  lastPercent_ = -1;
  // An empty name opens nothing and still succeeds; Write then reports success without writing.
  if (name.IsEmpty()) return true;
  ov::MessageQueueOptions options;
  options.max_messages = 0;
  options.max_message_bytes = sizeof(RenderMessage);
  options.read_access = readAccess;
  options.allow_broken = true;
  if (queue_.Create(name, options)) return true;
  error_ = ov::GetLastError();
  return false;
}

bool RenderQueue::CreateNew(const ov::String& name) {
  if (!Open(true, name)) return false;
  // Create succeeded but left kErrorAlreadyExists, so an existing queue was opened rather than
  // made: it is dropped and the name cleared.
  if (ov::GetLastError() != ov::kErrorAlreadyExists) return true;
  Close();
  name_ = ov::String();
  error_ = ov::kErrorAlreadyExists;
  return false;
}

RenderQueue::~RenderQueue() { Close(); }

void RenderQueue::Close() { queue_.Close(); }

bool RenderQueue::Write(const RenderMessage& message) {
  // Nobody asked for this render's messages.
  if (!named()) return true;
  if (!IsOpen()) return false;
  if (queue_.Write(&message, sizeof message, kWriteTimeoutMs)) return true;
  error_ = ov::GetLastError();
  return false;
}

bool RenderQueue::SendProgress(int percent) {
  // A repeated percent sends nothing; lastPercent_ moves only after a successful write, so a
  // failed percent is sent again on the next call.
  if (percent == lastPercent_) return true;
  RenderMessage m;
  m.kind = kRenderProgress;
  m.value = static_cast<uint8_t>(percent);
  if (!Write(m)) return false;
  lastPercent_ = percent;
  return true;
}

bool RenderQueue::SendResult(bool ok) {
  RenderMessage m;
  m.kind = kRenderResult;
  m.value = ok ? 1 : 0;
  if (Write(m)) return true;
  g_resultLost.store(true);
  return false;
}

bool RenderQueue::ResultLost() { return g_resultLost.load(); }

RenderMessage RenderQueue::Receive(uint32_t timeoutMs) {
  RenderMessage m;
  uint32_t read = 0;
  if (!queue_.Read(&m, sizeof m, &read, timeoutMs) || read != sizeof m) m = RenderMessage();
  return m;
}

}  // namespace engine
