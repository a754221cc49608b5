// What every request passes before it reaches a route: only GET and HEAD, no body, a path that
// names nothing outside the routes (no dot segments, backslashes or NULs in any encoding), the
// token when the server listens beyond loopback, and on loopback a Host header naming loopback (a
// page of another site cannot reach the server by pointing its own name at 127.0.0.1). Every answer
// carries the headers of a local app: a content security policy without inline scripts, no
// sniffing, no framing, no referrer, and no CORS header at all.
#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace cli::serve {

struct AccessPolicy {
    std::string token;  // empty: no token asked (loopback only)
    int port = 0;       // the port listened on, for the Host check
};

// The cookie the page's requests carry the token in, once `/?token=…` set it.
inline constexpr const char* kTokenCookie = "infoglean_token";

// Equal in time that does not depend on where the texts differ.
bool SameSecret(const std::string& a, const std::string& b);

// A token of 128 random bits, 32 hex digits.
std::string NewToken();

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);

void InstallSafety(httplib::Server& server, const AccessPolicy& policy);

}  // namespace cli::serve
