// list: the installed acquirers, and for each whether it can be created and, if not, why.
#include <cstdio>

#include "result_views.h"

#include "acquirer_catalog.h"
#include "com_client.h"
#include "commands.h"
#include "manager_session.h"

namespace cli {

int RunList(bool json) {
    ManagerSession session;
    if (!session.Open()) return kExitFailed;
    std::vector<InstalledAcquirer> acquirers;
    // Passing true has each acquirer created once, which is what fills problem; without it every
    // entry would look usable.
    if (HRESULT hr = ReadInstalledAcquirers(session.Manager(), true, acquirers); FAILED(hr)) {
        PrintError("the installed acquirers could not be read: " + DescribeCreationFailure(hr, {}));
        return kExitFailed;
    }
    if (json) {
        // Prints one object per line, and nothing at all for an empty listing. The "problem" key
        // is present only when "usable" is false.
        for (const InstalledAcquirer& a : acquirers) {
            Json line = {{"name", a.name}, {"clsid", a.clsid}, {"module", a.module},
                                   {"usable", a.problem.empty()}};
            if (!a.problem.empty()) line["problem"] = a.problem;
            std::printf("%s\n", JsonLine(line).c_str());
        }
        return kExitOk;
    }
    if (acquirers.empty()) {
        std::printf("no acquirer installed (run `infoglean setup`)\n");
        return kExitOk;
    }
    // Starts at the length of the heading "NAME" and grows to the longest name: Checksum and
    // Levels give 8. The heading, the rows and the indented problem lines share this width, so the
    // columns line up.
    size_t width = 4;
    for (const InstalledAcquirer& a : acquirers) width = std::max(width, a.name.size());
    std::printf("%-*s  %-38s  %-6s  %s\n", int(width), "NAME", "CLSID", "USABLE", "MODULE");
    for (const InstalledAcquirer& a : acquirers) {
        std::printf("%-*s  %-38s  %-6s  %s\n", int(width), a.name.c_str(), a.clsid.c_str(),
                    a.problem.empty() ? "yes" : "no", a.module.empty() ? "-" : a.module.c_str());
        if (!a.problem.empty()) std::printf("%*s  cannot be created: %s\n", int(width), "", a.problem.c_str());
    }
    return kExitOk;
}

}  // namespace cli
