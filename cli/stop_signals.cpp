#include "stop_signals.h"

#include <atomic>
#include <csignal>

namespace cli {

namespace {

// Read by job threads as well as the main one: a lock-free atomic, which a handler may also set.
std::atomic<int> g_requested{0};
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction g_previous_int, g_previous_term;

void OnSignal(int) { g_requested.store(1, std::memory_order_relaxed); }

}  // namespace

StopSignals::StopSignals() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;  // the second signal takes the default way
    sigaction(SIGINT, &action, &g_previous_int);
    sigaction(SIGTERM, &action, &g_previous_term);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &g_previous_int, nullptr);
    sigaction(SIGTERM, &g_previous_term, nullptr);
}

bool StopSignals::Requested() { return g_requested.load(std::memory_order_relaxed) != 0; }

}  // namespace cli
