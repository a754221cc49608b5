// Ctrl-C and SIGTERM during a scan: the first asks the scan to stop cleanly (the running graphs
// are stopped and waited for), a second one ends the process at once.
#pragma once

namespace cli {

class StopSignals {
public:
    StopSignals();   // installs the handlers
    ~StopSignals();  // puts the earlier ones back
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static bool Requested();
};

}  // namespace cli
