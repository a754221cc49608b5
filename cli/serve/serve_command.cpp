// serve: the stored results in a browser. An HTTP server inside the infoglean process over an
// in-memory index of the prefix's stored results, with a JSON API, the page's assets and the audio
// of scanned files; read-only, on loopback unless told otherwise, and then only with a token.
//
// HTTP comes from cpp-httplib (Debian's libcpp-httplib-dev, 0.11): a maintained library whose
// thread-per-connection server, routing by pattern, range requests and request limits are what a
// local read-only server needs, in far less code of our own than Boost.Beast's asynchronous
// building blocks would take for the same.
#include "http_library.h"  // first: see there

#include <spawn.h>
#include <sys/wait.h>


#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "api_routes.h"
#include "commands.h"
#include "http_safety.h"
#include "library_index.h"
#include "manager_session.h"
#include "stop_signals.h"

extern char** environ;

namespace cli {

namespace {

// Enough threads that 50 clients keeping their connections alive are all served at once.
constexpr size_t kServerThreads = 64;

struct ListenAddress {
    std::string host;
    int port = 0;
};

bool ParseListen(const std::string& text, ListenAddress& address) {
    size_t colon;
    if (!text.empty() && text[0] == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
        address.host = text.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        address.host = text.substr(0, colon);
    }
    const std::string port = text.substr(colon + 1);
    if (address.host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    address.port = std::stoi(port);
    return address.port <= 65535;
}

std::string UrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

void OpenBrowser(const std::string& url) {
    pid_t pid = 0;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        PrintError("could not start xdg-open to open the page: open " + url + " yourself");
        return;
    }
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

}  // namespace

int RunServe(const ServeOptions& options) {
    ListenAddress address;
    if (!ParseListen(options.listen, address)) {
        PrintError("--listen " + options.listen + ": expected HOST:PORT, such as 127.0.0.1:8077 or [::1]:8077");
        return kExitUsage;
    }
    serve::AccessPolicy policy;
    policy.token = options.token;
    const bool generated = policy.token.empty() && !serve::IsLoopbackHost(address.host);
    if (generated) policy.token = serve::NewToken();

    ManagerSession session;
    std::vector<InstalledAcquirer> installed;
    if (!session.Open() || !session.ReadAcquirers(installed)) return kExitFailed;
    std::fprintf(stderr, "infoglean serve: reading the stored results …\n");
    serve::LibraryIndex index(installed, options.grouping, PrefixFolder(), std::chrono::milliseconds(options.refreshMs),
                              options.restatEvery);
    {
        auto library = index.Current();
        std::fprintf(stderr, "infoglean serve: %zu files in %zu albums, read in %.1f s\n", library->tracks.size(),
                     library->albums.size(), library->buildSeconds);
    }

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    serve::InstallRoutes(server, index);
    bool bound = address.port == 0 ? (address.port = server.bind_to_any_port(address.host)) > 0
                                   : server.bind_to_port(address.host, address.port);
    if (!bound) {
        PrintError("cannot listen on " + options.listen + " (in use, or not an address of this computer)");
        return kExitFailed;
    }
    policy.port = address.port;
    serve::InstallSafety(server, policy);

    std::string url = "http://" + UrlHost(address.host) + ":" + std::to_string(address.port) + "/";
    std::string visit = policy.token.empty() ? url : url + "?token=" + policy.token;
    std::fprintf(stderr, "infoglean serve: open %s%s (Ctrl-C stops)\n", visit.c_str(),
                 generated ? "  — the token was made for this run; --token sets one" : "");
    std::fflush(stderr);

    StopSignals signals;
    std::atomic<bool> listening{true};
    std::thread listener([&] {
        server.listen_after_bind();
        listening = false;
    });
    if (options.open) OpenBrowser(visit);
    while (!StopSignals::Requested() && listening) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // stop() only ends a server that has begun listening.
    while (listening && !server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.stop();
    listener.join();
    std::fprintf(stderr, "infoglean serve: stopped\n");
    return kExitOk;
}

}  // namespace cli
