// A window class whose procedure notes every message it gets, with the thread it got it on.
#pragma once

#include <windows.h>

#include <mutex>
#include <vector>

namespace user32_tests {

struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    DWORD thread;
};

// The class "RecordingWindow": every message goes to the journal, then to DefWindowProcA.
LPCSTR recording_class();
HWND create_recording_window(HWND parent = nullptr);

// Messages seen since the last clear, in the order they arrived, across all recording windows.
std::vector<Seen> journal();
// Only the message numbers seen by one window.
std::vector<UINT> messages_of(HWND hwnd);
void clear_journal();

// Fetches and dispatches everything that is ready now; returns how many messages that was.
int pump_ready();

}  // namespace user32_tests
