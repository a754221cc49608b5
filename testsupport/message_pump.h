// The message loop a client of the graph host runs: events and position reports arrive only while
// the thread that owns the host pumps its messages.
#pragma once

#include <chrono>
#include <functional>

namespace testsupport {

// Dispatches the calling thread's messages until done() holds (checked after every message) or
// the time is up; returns done(). Blocks in GetMessageA between messages, without spinning.
bool pump_messages_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Dispatches the calling thread's messages for the given time.
void pump_messages_for(std::chrono::milliseconds duration);

}  // namespace testsupport
