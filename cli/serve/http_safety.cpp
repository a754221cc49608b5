/*
 * Puts checks in front of every route: InstallSafety sets the default headers and limits and a
 * handler that sees each request before routing. That handler looks at the method, the body and
 * the path, and then at access. With an empty policy token the Host header must name this
 * computer; otherwise the request must carry the token as a bearer header or a cookie. Opening the
 * page once with the token in its address sets that cookie. Refusals are JSON with an "error"
 * text, as in the API.
 */
#include "http_library.h"  // first: see there

#include "http_safety.h"


#include <random>

#include "result_views.h"

namespace cli::serve {

namespace {

// Everything not listed is blocked, and what is listed must come from this server, apart from
// data: images. Inline scripts and styles do not run, so the page's code has to stay in asset
// files.
constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; media-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The body is never empty, which is how the error handler below knows to leave this answer alone.
void Refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    res.set_content(JsonLine(Json{{"error", why}}), "application/json");
}

// The decoded path may hold only what the routes use; a dot segment, a backslash or a NUL is a
// request for something else, however it was encoded.
bool SafePath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
    // `start` stands on a slash and `end` on the next one or the end of the path, so "/a/../b"
    // yields "a" and then "..", which is refused. Only whole segments count: "..." or "a..b" pass,
    // and so does the empty segment after a trailing slash.
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start + 1);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start + 1, end - start - 1);
        if (segment == "." || segment == "..") return false;
        start = end;
    }
    return true;
}

// Returns the first cookie of that name, or an empty string when there is none. An empty value
// looks the same as an absent cookie, and CarriesToken refuses both.
std::string CookieValue(const httplib::Request& req, const std::string& name) {
    const std::string header = req.get_header_value("Cookie");
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        std::string part = header.substr(at, end - at);
        size_t first = part.find_first_not_of(' ');
        if (first != std::string::npos) part = part.substr(first);
        // The name must be followed directly by "=", so a cookie whose name merely begins with the
        // wanted one does not match.
        if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 && part[name.size()] == '=')
            return part.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

// A wrong bearer token does not end the check: the cookie is still tried.
bool CarriesToken(const httplib::Request& req, const std::string& token) {
    const std::string auth = req.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    if (auth.size() > bearer.size() && auth.compare(0, bearer.size(), bearer) == 0 &&
        SameSecret(auth.substr(bearer.size()), token))
        return true;
    const std::string cookie = CookieValue(req, kTokenCookie);
    return !cookie.empty() && SameSecret(cookie, token);
}

// The Host header's name without its port: "127.0.0.1", "localhost", "::1".
std::string HostName(const std::string& host) {
    // An IPv6 address holds colons itself, so it is taken from between the brackets: "[::1]:8080"
    // gives "::1". Without a closing bracket the result is empty, which IsLoopbackHost refuses.
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        return close == std::string::npos ? std::string() : host.substr(1, close - 1);
    }
    return host.substr(0, host.find(':'));
}

}  // namespace

// Gathers the differences over the whole of `b` instead of stopping at the first one, so the time
// taken does not tell how many leading characters were right. The expected secret belongs in `b`,
// whose length sets the number of steps. A different length counts as a difference from the start,
// so a longer `a` with the right beginning still fails.
bool SameSecret(const std::string& a, const std::string& b) {
    unsigned char differ = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < b.size(); ++i) differ |= static_cast<unsigned char>((i < a.size() ? a[i] : 0) ^ b[i]);
    return differ == 0;
}

// Four 32-bit values give eight hex digits each, 32 characters in all. The low half of each byte
// comes first, so 0x12345678 is written "87654321"; the order is irrelevant as the token is only
// compared as text.
std::string NewToken() {
    std::random_device random;  // the kernel's generator
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 4; ++i) {
        unsigned v = random();
        for (int j = 0; j < 4; ++j) token += kHex[(v >> (j * 8)) & 0xf], token += kHex[(v >> (j * 8 + 4)) & 0xf];
    }
    return token;
}

bool IsLoopbackHost(const std::string& host) {
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

void InstallSafety(httplib::Server& server, const AccessPolicy& policy) {
    server.set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Referrer-Policy", "no-referrer"},
                                {"Cross-Origin-Resource-Policy", "same-origin"},
                                {"Cross-Origin-Opener-Policy", "same-origin"}});
    // Nothing is uploaded: a request with a body is refused before it is read.
    server.set_payload_max_length(0);
    // httplib keeps a worker thread on each open connection, so silent ones are given up after
    // five seconds.
    server.set_read_timeout(5, 0);
    server.set_keep_alive_timeout(5);

    // Handled sends the response as it stands and skips the routes; Unhandled lets routing go on.
    // The policy is captured by copy, so the caller's object need not outlive this call.
    server.set_pre_routing_handler([policy](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD") {
            res.set_header("Allow", "GET, HEAD");
            Refuse(res, 405, "only GET and HEAD: the server changes nothing");
            return httplib::Server::HandlerResponse::Handled;
        }
        if ((req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0") ||
            req.has_header("Transfer-Encoding")) {
            // The body stays unread, and on a connection kept open its bytes would be taken for
            // the next request.
            res.set_header("Connection", "close");
            Refuse(res, 413, "requests carry no body here");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!SafePath(req.path)) {
            Refuse(res, 400, "the path names nothing this server serves");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (policy.token.empty()) {
            // A missing Host header gives an empty name and is refused as well.
            if (!IsLoopbackHost(HostName(req.get_header_value("Host")))) {
                Refuse(res, 403, "the Host header does not name this computer");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        }
        // The page's address as printed at start: the token moves into a cookie the page's own
        // requests (the audio element's too) carry, and out of the address bar.
        if (req.path == "/" && req.has_param("token")) {
            // This comes before CarriesToken because the first visit has no cookie yet. A wrong
            // token in the address is refused even if the browser already holds a good cookie.
            if (!SameSecret(req.get_param_value("token"), policy.token)) {
                Refuse(res, 401, "wrong token: use the address `infoglean serve` printed");
                return httplib::Server::HandlerResponse::Handled;
            }
            // HttpOnly hides the cookie from scripts, and SameSite=Strict keeps it off requests
            // that other sites start. With no expiry given, it lasts for the browser session.
            res.set_header("Set-Cookie", std::string(kTokenCookie) + "=" + policy.token +
                                             "; Path=/; HttpOnly; SameSite=Strict");
            // The browser then asks for "/" again without the parameter and is let in by the
            // cookie.
            res.set_redirect("/", 303);
            return httplib::Server::HandlerResponse::Handled;
        }
        if (!CarriesToken(req, policy.token)) {
            res.set_header("WWW-Authenticate", "Bearer");
            Refuse(res, 401, "a token is needed: use the address `infoglean serve` printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Gives errors raised by the library itself, such as a path no route matches, the same JSON
    // form; answers that already have a body keep their own message.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* why = res.status == 404   ? "not found"
                          : res.status == 413 ? "requests carry no body here"
                          : res.status == 414 ? "the address is too long"
                          : res.status == 416 ? "the range lies outside the file"
                                              : "refused";
        Refuse(res, res.status, why);
    });
}

}  // namespace cli::serve
