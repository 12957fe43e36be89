#pragma once
// The render queue a test's renders report to, as the mixer gives each of
// its renders one: named with the test process's id and start time and
// render count 0 (the mixer's own renders count from 1), so that test
// processes running side by side never read each other's messages.
#include <string>

#include "engine/render_queue.h"

namespace ovtest {

inline ov::String TestRenderQueue() { return engine::RenderQueueName(0); }

// The render process's option that names it: -q"NAME".
inline std::string TestRenderQueueOption() { return "-q\"" + TestRenderQueue().ToUtf8Lossy() + "\""; }

}  // namespace ovtest
