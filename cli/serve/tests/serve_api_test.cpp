// `infoglean serve` over real HTTP: its answers against `show --json` of the same prefix, paging and
// sorting, the audiowaveform JSON and the histogram, range requests of the audio, and every kind of
// request it must refuse.
#include "http_library.h"  // first: see there

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "run_process.h"
#include "served_library.h"

using servetest::json;

namespace {

// Status and headers of what a raw request got, for requests a client library would tidy up.
struct RawAnswer {
    // Stays 0 when the connection failed or the answer did not begin as HTTP/1.1, which matches
    // none of the expected statuses.
    int status = 0;
    std::string head;
};

// Sends the bytes exactly as given and reads until the blank line that ends the headers. The body
// is not collected beyond what arrives along with them.
RawAnswer RawRequest(int port, const std::string& request) {
    RawAnswer answer;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return answer;
    }
    for (size_t sent = 0; sent < request.size();) {
        // The server may answer and close before a long request is through. Without MSG_NOSIGNAL,
        // writing to the closed connection would end the test process with SIGPIPE.
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        // Not treated as a failure, because the refusal may already be waiting to be read.
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    std::string got;
    char buffer[4096];
    // Searches everything received so far, as the blank line can be split between two reads. A
    // closed connection or an error ends the loop too.
    for (ssize_t n; got.find("\r\n\r\n") == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        got.append(buffer, static_cast<size_t>(n));
    close(fd);
    answer.head = got.substr(0, got.find("\r\n\r\n"));
    // In "HTTP/1.1 404 Not Found" the status is the three characters from position 9.
    if (got.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(got.substr(9, 3));
    return answer;
}

// A request valid in everything but the target, so that a refusal is due to the target or to
// `extra`. Each header line in `extra` must bring its own line end; the blank line is added here.
std::string Get(const std::string& target, const std::string& extra = "") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
}

// Binary, so the bytes can be compared with a served body. A file that cannot be opened gives an
// empty text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// All tests of this suite share one library and one server, which spares a scan per test.
// `NewResultsAppearWithoutARestart` adds a fourth file and a third folder, so tests that count
// three files or two albums have to run before it.
class ServeApi : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // The library comes first so that its results are stored when the server builds its index;
        // teardown goes the opposite way.
        s_library = new servetest::ServedLibrary;
        s_server = new servetest::Server;
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_library;
    }
    static httplib::Client Client() { return httplib::Client("127.0.0.1", s_server->Port()); }
    // Checks the status and the content type on the way. Its expectations do not stop the test, so
    // with no answer it returns an empty value for the caller to deal with.
    static json GetJson(const std::string& target, int status = 200) {
        auto res = Client().Get(target);
        EXPECT_TRUE(res) << target;
        if (!res) return {};
        EXPECT_EQ(res->status, status) << target << ": " << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << target;
        return json::parse(res->body);
    }
    // Every track of the library, by path.
    static std::map<std::string, json> Tracks() {
        std::map<std::string, json> tracks;
        // The limit is well above the number of files here, so one page holds them all.
        const json page = GetJson("/api/tracks?limit=1000");
        for (const json& t : page["tracks"]) tracks[t["file"]] = t;
        return tracks;
    }
    static servetest::ServedLibrary* s_library;
    static servetest::Server* s_server;
};
servetest::ServedLibrary* ServeApi::s_library = nullptr;
servetest::Server* ServeApi::s_server = nullptr;

TEST_F(ServeApi, ValuesAreThoseShowPrints) {
    std::map<std::string, json> tracks = Tracks();
    std::vector<json> shown = s_library->ShowJson();
    // Equal counts here, together with the lookup of every shown file below, prove that both sides
    // list the same files.
    ASSERT_EQ(tracks.size(), s_library->Files().size());
    ASSERT_EQ(shown.size(), tracks.size());
    for (const json& show : shown) {
        SCOPED_TRACE(show["file"].get<std::string>());
        ASSERT_TRUE(tracks.count(show["file"]));
        const json& row = tracks[show["file"]];
        json one = GetJson("/api/tracks/" + row["id"].get<std::string>());
        EXPECT_EQ(one["id"], row["id"]);
        EXPECT_EQ(one["album"], row["album"]);
        // A single track's answer is the `show` object plus these two members. With them removed,
        // the comparison covers the entire object, so any value that is added, lost or reformatted
        // fails.
        one.erase("id");
        one.erase("album");
        EXPECT_EQ(one, show);
        // The list's headline values are the stored ones too.
        const json& loudness = show["acquirers"]["Loudness"]["values"];
        for (const char* name : {"IntegratedLUFS", "LoudnessRangeLU", "TruePeakDBTP", "TrackGainDB", "TrackPeak"})
            EXPECT_EQ(row[name], loudness[name]) << name;
        EXPECT_EQ(row["PcmMD5"], show["acquirers"]["Checksum"]["values"]["PcmMD5"]);
        // The duration is compared with the loudness result's; the row takes it from the first
        // complete result that has one.
        EXPECT_EQ(row["DurationSeconds"], loudness["DurationSeconds"]);
        EXPECT_EQ(row["fingerprint"], show["acquirers"]["Fingerprint"]["values"].contains("Fingerprint"));
        // No file has been touched since its scan, so every result still matches its file.
        EXPECT_EQ(row["stale"], false);
    }
}

TEST_F(ServeApi, AlbumsAreFoldersMeasuredAsTheAlbumCommandDoes) {
    json albums = GetJson("/api/albums");
    ASSERT_EQ(albums["total"], 2);
    const std::string folder = s_library->Folder() + "/Album One";
    // Albums come in folder order, which puts "Album One" before "Second".
    json first = albums["albums"][0];
    // Results are stored under resolved paths, while the test's folder may be reached through a
    // symbolic link.
    EXPECT_EQ(first["folder"], std::filesystem::canonical(folder).string());
    EXPECT_EQ(first["name"], first["folder"]);
    EXPECT_EQ(first["tracks"], 2);

    // The command measures the same folder on its own, and its texts must agree to the last digit.
    clitest::CliResult album = clitest::RunCli({"--prefix", testsupport::test_prefix(), "album", "--json", folder});
    ASSERT_EQ(album.exit_code, 0) << album.err;
    json measured = json::parse(album.out);
    EXPECT_EQ(first["AlbumIntegratedLUFS"], measured["AlbumIntegratedLUFS"]);
    EXPECT_EQ(first["AlbumGainDB"], measured["AlbumGainDB"]);
    EXPECT_EQ(first["AlbumPeak"], measured["AlbumPeak"]);

    const json one = GetJson("/api/albums/" + first["id"].get<std::string>());
    ASSERT_EQ(one["trackList"].size(), 2u);
    // A track has no album gain of its own: it is looked up through the album, so each track
    // repeats the album's value.
    for (const json& t : one["trackList"]) EXPECT_EQ(t["AlbumGainDB"], measured["AlbumGainDB"]);
    json filtered = GetJson("/api/tracks?album=" + first["id"].get<std::string>());
    EXPECT_EQ(filtered["total"], 2);
}

TEST_F(ServeApi, PagesAreSortedAndFilteredByTheServer) {
    std::map<std::string, json> tracks = Tracks();
    std::vector<std::pair<double, std::string>> byLoudness;
    // The stored values are texts and have to be compared as numbers: as text, "-18.0" would come
    // before "-23.0".
    for (auto& [path, t] : tracks) byLoudness.emplace_back(std::stod(t["IntegratedLUFS"].get<std::string>()), path);
    std::sort(byLoudness.begin(), byLoudness.end());

    auto files = [](const json& page) {
        std::vector<std::string> out;
        for (const json& t : page["tracks"]) out.push_back(t["file"]);
        return out;
    };
    std::vector<std::string> rising;
    for (auto& p : byLoudness) rising.push_back(p.second);
    std::vector<std::string> falling(rising.rbegin(), rising.rend());
    EXPECT_EQ(files(GetJson("/api/tracks?sort=lufs")), rising);
    EXPECT_EQ(files(GetJson("/api/tracks?sort=lufs&order=desc")), falling);
    json page = GetJson("/api/tracks?sort=lufs&order=desc&offset=1&limit=1");
    // The total counts all matching tracks and not the single one on this page.
    EXPECT_EQ(page["total"], 3);
    // Offset 1 in falling order is the second loudest, which shows that sorting comes before
    // paging.
    EXPECT_EQ(files(page), std::vector<std::string>{falling[1]});
    // An offset equal to the number of tracks is an empty page and not an error.
    EXPECT_TRUE(GetJson("/api/tracks?offset=3")["tracks"].empty());

    // The first filter covers three things at once: %20 is decoded, case is ignored, and the
    // folder's name counts as well as the file's. The fourth shows that two conditions must both
    // hold.
    struct Filter {
        const char* query;
        std::vector<std::string> names;
    } filters[] = {
        {"q=ALBUM%20one", {"01 tone.flac", "02 noise.mp3"}},
        {"q=.wav", {"quiet.wav"}},
        {"q=nothing-like-this", {}},
        {"stale=false&q=noise", {"02 noise.mp3"}},
        {"stale=true", {}},
    };
    for (const Filter& f : filters) {
        std::vector<std::string> names;
        for (const std::string& file : files(GetJson(std::string("/api/tracks?") + f.query)))
            names.push_back(std::filesystem::path(file).filename());
        // Compared as a list, so the matches also have to come in path order.
        EXPECT_EQ(names, f.names) << f.query;
    }
    const std::string second = std::filesystem::canonical(s_library->Folder() + "/Second").string();
    // Encoded because the path contains characters with a meaning of their own in a query.
    EXPECT_EQ(GetJson("/api/tracks?folder=" + httplib::detail::encode_query_param(second))["total"], 1);
}

TEST_F(ServeApi, WaveformIsAudiowaveformJsonOfTheStoredOverview) {
    for (const auto& [path, t] : Tracks()) {
        SCOPED_TRACE(path);
        // Finds the properties the file was made with. Each served track has to be one of the
        // library's own files for this to succeed.
        const servetest::MediaFile& file =
            *std::find_if(s_library->Files().begin(), s_library->Files().end(), [&](auto& f) { return f.path == path; });
        json w = GetJson("/api/tracks/" + t["id"].get<std::string>() + "/waveform");
        EXPECT_EQ(w["version"], 2);
        EXPECT_EQ(w["bits"], 16);
        EXPECT_EQ(w["channels"], file.channels);
        json shown = GetJson("/api/tracks/" + t["id"].get<std::string>());
        const json& levels = shown["acquirers"]["Levels"]["values"];
        EXPECT_EQ(w["sample_rate"], levels["SampleRate"]);
        EXPECT_EQ(w["length"], 1000);
        // Each of the 1000 points holds a lowest and a highest value per channel: 2000 numbers for
        // mono, 4000 for stereo.
        ASSERT_EQ(w["data"].size(), size_t(1000) * file.channels * 2);
        const double frames = std::stod(t["DurationSeconds"].get<std::string>()) * levels["SampleRate"].get<double>();
        // The frames are spread over 1000 points: 4 s at 44100 Hz are 176400 frames, so 176 to a
        // point after rounding.
        EXPECT_EQ(w["samples_per_pixel"], std::lround(frames / 1000));
        // The loudest value of channel 1 is its stored peak.
        const std::string peaks = levels["PeakDBFS"];
        // The channels' peaks are separated by commas and the first is taken; without a comma the
        // whole text is used. Decibels become a linear value, -20 dBFS being 0.1.
        const double peak = std::pow(10.0, std::stod(peaks.substr(0, peaks.find(','))) / 20.0);
        int loudest = 0;
        // A step of two values per channel lands on channel 1's pair each time. Both values are
        // examined, as the loudest sample may be a negative one.
        for (size_t i = 0; i < w["data"].size(); i += 2 * file.channels)
            loudest = std::max({loudest, std::abs(w["data"][i].get<int>()), std::abs(w["data"][i + 1].get<int>())});
        // 32767 is full scale at 16 bits, and the tolerance of 0.002 is about 65 steps of it.
        EXPECT_NEAR(loudest / 32767.0, peak, 0.002);
    }
}

TEST_F(ServeApi, HistogramGivesTheBlocksAndGates) {
    for (const auto& [path, t] : Tracks()) {
        SCOPED_TRACE(path);
        json h = GetJson("/api/tracks/" + t["id"].get<std::string>() + "/histogram");
        EXPECT_EQ(h["absoluteGateLUFS"], -70.0);
        uint64_t blocks = 0;
        // The second element of a bin is its number of blocks, and these must add up to the total
        // the answer states.
        for (const json& bin : h["bins"]) blocks += bin[1].get<uint64_t>();
        EXPECT_EQ(h["blocks"], blocks);
        // 400 ms blocks every 100 ms over the duration.
        const double seconds = std::stod(t["DurationSeconds"].get<std::string>());
        // A 4 s file has (4 - 0.4) / 0.1 + 1 = 37 blocks. The tolerance allows for a block more or
        // less at the end.
        EXPECT_NEAR(double(blocks), (seconds - 0.4) / 0.1 + 1, 1.5);
        // The histogram's figure is a number and the stored one a text, so they are allowed to
        // differ by about one hundredth.
        EXPECT_NEAR(h["integratedLUFS"].get<double>(), std::stod(t["IntegratedLUFS"].get<std::string>()), 0.011);
        // The relative gate is set 10 LU below the loudness of the blocks above the absolute gate,
        // and dropping the quiet blocks can only raise the result.
        EXPECT_LT(h["relativeGateLUFS"].get<double>(), h["integratedLUFS"].get<double>());
    }
}

TEST_F(ServeApi, AudioIsServedInTheRangesAsked) {
    std::map<std::string, json> tracks = Tracks();
    const std::string path = s_library->Files()[0].path;
    // The file on disk is the reference for the full answer and for each part.
    const std::string bytes = ReadFile(path);
    const std::string audio = "/api/tracks/" + tracks[path]["id"].get<std::string>() + "/audio";
    const std::string size = std::to_string(bytes.size());

    auto whole = Client().Get(audio);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/flac");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    EXPECT_EQ(whole->body, bytes);

    // Both ends of a range are included, so 0-99 is 100 bytes. An open end runs to the last byte,
    // and a range with only a second number means that many bytes from the end.
    struct Case {
        std::string range;
        size_t from, length;
    } cases[] = {{"bytes=0-99", 0, 100}, {"bytes=100-", 100, bytes.size() - 100}, {"bytes=-10", bytes.size() - 10, 10}};
    for (const Case& c : cases) {
        auto part = Client().Get(audio, {{"Range", c.range}});
        ASSERT_TRUE(part) << c.range;
        EXPECT_EQ(part->status, 206) << c.range;
        EXPECT_EQ(part->body, bytes.substr(c.from, c.length)) << c.range;
        // The header names the last byte and not the one after it: 0 and 100 bytes give "bytes
        // 0-99/" and the full size.
        EXPECT_EQ(part->get_header_value("Content-Range"),
                  "bytes " + std::to_string(c.from) + "-" + std::to_string(c.from + c.length - 1) + "/" + size)
            << c.range;
    }
    // The first range starts one past the last byte, the second ends before it begins, and the
    // third counts in a unit other than bytes.
    for (const std::string& range : {"bytes=" + size + "-", std::string("bytes=50-10"), std::string("pages=1-2")}) {
        auto refused = Client().Get(audio, {{"Range", range}});
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 416) << range;
    }
}

TEST_F(ServeApi, RefusesWhatItDoesNotServe) {
    // A real id, so that the DELETE below is refused for its method and not for an unknown track.
    const std::string id = Tracks().begin()->second["id"];
    const std::string longHeader = "X-Long: " + std::string(10000, 'a') + "\r\n";
    // Each request is wrong in one respect. The POST declares an empty body so that only its
    // method is at fault, and the foreign Host is written out because `Get` names loopback. The
    // last request contains NULs and needs its length of 15 given, or the string would end at the
    // first of them.
    struct Case {
        const char* what;
        std::string request;
        int status;
    } cases[] = {
        {"a method that would change something", "POST /api/tracks HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 405},
        {"DELETE", "DELETE /api/tracks/" + id + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405},
        {"a dot segment", Get("/../../../etc/passwd"), 400},
        {"an encoded dot segment", Get("/%2e%2e/%2e%2e/etc/passwd"), 400},
        {"an encoded slash and dots in an id", Get("/api/tracks/..%2f..%2fetc%2fpasswd/audio"), 400},
        {"a backslash", Get("/api/..%5c..%5cetc/passwd"), 400},
        {"a NUL", Get("/index.html%00.js"), 400},
        {"a path outside the routes", Get("/etc/passwd"), 404},
        {"a file of the source tree", Get("/cli/serve/api_routes.cpp"), 404},
        {"an id that is not one", Get("/api/tracks/zz"), 404},
        {"an unknown id", Get("/api/tracks/0123456789abcdef/audio"), 404},
        {"a malformed number", Get("/api/tracks?limit=ten"), 400},
        {"a negative offset", Get("/api/tracks?offset=-1"), 400},
        {"too large a page", Get("/api/tracks?limit=100000"), 400},
        {"an unknown sort", Get("/api/tracks?sort=size"), 400},
        {"an unknown order", Get("/api/tracks?order=up"), 400},
        {"an unknown parameter", Get("/api/tracks?where=1"), 400},
        {"a parameter twice", Get("/api/tracks?limit=1&limit=2"), 400},
        {"another site's name as Host", "GET /api/tracks HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
        {"a body", "GET /api/tracks HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n0123456789", 413},
        {"an oversized address", Get("/api/tracks?q=" + std::string(10000, 'a')), 414},
        {"an oversized header", Get("/api/tracks", longHeader), 400},
        {"no HTTP at all", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
    };
    for (const Case& c : cases) {
        RawAnswer answer = RawRequest(s_server->Port(), c.request);
        EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.head;
        // Refusals are held to this too, not just successful answers.
        EXPECT_EQ(answer.head.find("Access-Control-Allow-Origin"), std::string::npos) << c.what;
    }
}

TEST_F(ServeApi, AnswersCarryTheHeadersOfALocalApp) {
    // The page, a script, the API and an address that does not exist: the headers must not depend
    // on which route answers, or on there being one.
    for (const char* target : {"/", "/app.js", "/api/tracks", "/nothing"}) {
        auto res = Client().Get(target);
        ASSERT_TRUE(res) << target;
        const std::string csp = res->get_header_value("Content-Security-Policy");
        EXPECT_NE(csp.find("script-src 'self'"), std::string::npos) << target;
        // Searched for in the whole policy, so inline styles are ruled out along with inline
        // scripts.
        EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << target;
        EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff") << target;
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << target;
    }
    auto page = Client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<script type=\"module\" src=\"/app.js\">"), std::string::npos);
    // No inline script for the policy to have to allow.
    EXPECT_EQ(std::regex_search(page->body, std::regex("<script(?![^>]*src=)[^>]*>")), false);
}

// A scan beside the server, of a FLAC cut short: it appears without a restart, marked damaged as
// `show` marks it.
TEST_F(ServeApi, NewResultsAppearWithoutARestart) {
    // Only the source for the cut copy. It is never scanned itself, so the library grows from
    // three files to four and not to five.
    const servetest::MediaFile whole{s_library->Folder() + "/whole.flac", "sine=frequency=660", 4, 1};
    servetest::MakeMedia(whole);
    const std::string bytes = ReadFile(whole.path);
    std::filesystem::create_directories(s_library->Folder() + "/Damaged");
    const std::string cut = s_library->Folder() + "/Damaged/cut.flac";
    // The first half keeps the start of the FLAC and loses its end. The temporary stream is closed
    // at the end of this statement, so the file is complete on disk before the scan.
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    s_library->Scan({cut}, 3);

    json page;
    // Asks up to 100 times with 100 ms between, since the rebuild happens in the background at a
    // moment the test cannot know.
    for (int i = 0; i < 100; ++i) {
        page = GetJson("/api/tracks?q=cut.flac");
        if (page["total"] == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(page["total"], 1) << "the scan beside the server did not show within 10 s";
    EXPECT_EQ(GetJson("/api/library")["files"], 4);
    clitest::CliResult show = clitest::RunCli({"--prefix", testsupport::test_prefix(), "show", "--json", cut});
    const json shown = json::parse(show.out);
    ASSERT_FALSE(shown["damage"].empty()) << show.out;
    // The wording is compared with that of `show`, so the two must describe the damage alike.
    EXPECT_EQ(page["tracks"][0]["damage"], shown["damage"]);
    const json damaged = GetJson("/api/tracks?damaged=true");
    ASSERT_EQ(damaged["total"], 1);
    EXPECT_EQ(damaged["tracks"][0]["file"], page["tracks"][0]["file"]);
    // The three original files remain, so the two values of the filter split the library without
    // overlap.
    EXPECT_EQ(GetJson("/api/tracks?damaged=false")["total"], 3);
}

// --album-by tag groups as `album --album-by tag` does, across folders, and measures the same.
TEST(ServeAlbums, ByTagAsTheAlbumCommandGroups) {
    testsupport::TempDir media("serve-by-tag");
    // Resolved at once, so that the paths built from it equal those the results are stored under.
    const std::string root = std::filesystem::canonical(media.path()).string();
    std::filesystem::create_directories(root + "/one");
    std::filesystem::create_directories(root + "/two");
    // The two tracks of one record lie in different folders, and the untagged one shares a folder
    // with the second. Grouping by folder would also give two albums, but with other members, so
    // the names and measurements below tell the two apart.
    struct Tagged {
        std::string path, source, album;
    } files[] = {
        {root + "/one/a.flac", "sine=frequency=440:duration=3", "Same Record"},
        {root + "/two/b.flac", "anoisesrc=color=pink:amplitude=0.2:duration=3", "Same Record"},
        {root + "/two/c.flac", "sine=frequency=330:duration=3", ""},
    };
    for (const Tagged& f : files) {
        std::vector<std::string> args = {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", f.source};
        // The third file gets neither tag and must therefore become an album of its own.
        if (!f.album.empty()) args.insert(args.end(), {"-metadata", "album=" + f.album, "-metadata", "artist=Someone"});
        args.push_back(f.path);
        testsupport::ProcessResult made = testsupport::run_process(args);
        ASSERT_EQ(made.exit_code, 0) << made.output;
    }
    const std::vector<std::string> prefix = {"--prefix", testsupport::test_prefix()};
    // Puts the prefix in front of every command, so that all of them work on the same store.
    auto cli = [&](std::vector<std::string> args) {
        args.insert(args.begin(), prefix.begin(), prefix.end());
        return clitest::RunCli(args);
    };
    ASSERT_EQ(cli({"setup"}).exit_code, 0);
    clitest::CliResult scan = cli({"scan", root});
    ASSERT_EQ(scan.exit_code, 0) << scan.err;
    clitest::CliResult album = cli({"album", "--album-by", "tag", "--json", root});
    ASSERT_EQ(album.exit_code, 0) << album.err;
    std::map<std::string, json> expected;
    std::istringstream lines(album.out);
    // The command prints one JSON object per line, one for each album.
    for (std::string line; std::getline(lines, line);) {
        json a = json::parse(line);
        expected[a["album"]] = a;
    }
    ASSERT_EQ(expected.size(), 2u) << album.out;

    // Started after the scan, so the first index already holds these files. Port 0 lets the system
    // choose a free one.
    servetest::Server server({"--listen", "127.0.0.1:0", "--album-by", "tag"});
    httplib::Client client("127.0.0.1", server.Port());
    auto res = client.Get("/api/albums");
    ASSERT_TRUE(res);
    const json albums = json::parse(res->body);
    ASSERT_EQ(albums["total"], 2) << res->body;
    for (const json& a : albums["albums"]) {
        SCOPED_TRACE(a["name"].get<std::string>());
        ASSERT_TRUE(expected.count(a["name"]));
        const json& e = expected[a["name"]];
        // The server gives the number of tracks where the command lists them.
        EXPECT_EQ(a["tracks"], e["tracks"].size());
        for (const char* name : {"AlbumIntegratedLUFS", "AlbumGainDB", "AlbumPeak"}) EXPECT_EQ(a[name], e[name]) << name;
        // An album by tag can span folders, so it names none.
        EXPECT_FALSE(a.contains("folder"));
    }
    // Sorted by name: the untagged track's album, named by its path, comes first.
    EXPECT_EQ(albums["albums"][0]["name"], files[2].path);
    EXPECT_EQ(albums["albums"][1]["name"], "Someone \u2013 Same Record");
    EXPECT_EQ(albums["albums"][1]["artist"], "Someone");
    EXPECT_EQ(albums["albums"][1]["title"], "Same Record");
}

// A file edited while the server runs is marked stale in the library without a rescan.
TEST(ServeRefresh, AnEditedFileTurnsStale) {
    servetest::ServedLibrary library;
    // A short interval between checks, so that the change is noticed well within the time the test
    // waits.
    servetest::Server server({"--listen", "127.0.0.1:0", "--refresh", "0.1"});
    httplib::Client client("127.0.0.1", server.Port());
    const std::string edited = library.Files()[1].path;
    // Appending changes the size, and with it the file's stamp. No scan follows, so the registry
    // stays as it is and only the look at the files themselves can reveal the change.
    std::ofstream(edited, std::ios::app) << "more bytes";
    // Only this library's files: a test process's prefix may hold others' of earlier tests.
    auto staleOnes = [&] {
        std::set<std::string> stale;
        auto res = client.Get("/api/tracks?stale=true&limit=1000");
        // A request without an answer counts as nothing stale yet, and the loop below tries again.
        if (!res) return stale;
        const json page = json::parse(res->body);
        for (const json& t : page["tracks"])
            if (t["file"].get<std::string>().rfind(library.Folder(), 0) == 0) stale.insert(t["file"]);
        return stale;
    };
    std::set<std::string> stale;
    for (int i = 0; i < 100 && stale.empty(); ++i) {
        stale = staleOnes();
        if (stale.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Compared with the exact set: marking the other files of the library as well would be a
    // failure.
    EXPECT_EQ(stale, std::set<std::string>{edited}) << "not marked stale within 10 s";
}

TEST(ServeToken, EveryRequestCarriesTheToken) {
    servetest::ServedLibrary library;
    servetest::Server server({"--listen", "127.0.0.1:0", "--token", "s3cret-token"});
    httplib::Client client("127.0.0.1", server.Port());
    // The wrong bearer differs in its last character and the next is a mere beginning of the
    // token, so a comparison that stops early or checks only a prefix would let one of them in.
    // The valid cookie stands behind another one, so the header has to be searched.
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"none", {}, 401},
        {"a wrong bearer", {{"Authorization", "Bearer s3cret-tokex"}}, 401},
        {"a prefix of it", {{"Authorization", "Bearer s3cret"}}, 401},
        {"the bearer", {{"Authorization", "Bearer s3cret-token"}}, 200},
        {"a wrong cookie", {{"Cookie", "infoglean_token=nope"}}, 401},
        {"the cookie", {{"Cookie", "a=b; infoglean_token=s3cret-token"}}, 200},
    };
    for (const Case& c : cases) {
        auto res = client.Get("/api/tracks", c.headers);
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
    }
    auto wrong = client.Get("/?token=guess");
    ASSERT_TRUE(wrong);
    // A wrong token in the address is refused outright and does not lead to the redirect.
    EXPECT_EQ(wrong->status, 401);
    auto login = client.Get("/?token=s3cret-token");
    ASSERT_TRUE(login);
    // The redirect takes the token out of the address bar, and the cookie carries it from then on.
    // HttpOnly keeps it from the page's scripts, and SameSite=Strict from requests that other
    // sites start.
    EXPECT_EQ(login->status, 303);
    EXPECT_EQ(login->get_header_value("Location"), "/");
    EXPECT_EQ(login->get_header_value("Set-Cookie"), "infoglean_token=s3cret-token; Path=/; HttpOnly; SameSite=Strict");
}

TEST(ServeToken, BeyondLoopbackATokenIsMadeAndAsked) {
    servetest::ServedLibrary library;
    servetest::Server server({"--listen", "0.0.0.0:0"});
    std::smatch match;
    // The token is known only from the address the server announces: 32 hex digits at its very
    // end. `match` refers into that text and is used again below.
    ASSERT_TRUE(std::regex_search(server.Address(), match, std::regex(R"(\?token=([0-9a-f]{32})$)"))) << server.Address();
    httplib::Client client("127.0.0.1", server.Port());
    auto without = client.Get("/api/library");
    ASSERT_TRUE(without);
    EXPECT_EQ(without->status, 401);
    auto with = client.Get("/api/library", {{"Authorization", "Bearer " + match[1].str()}});
    ASSERT_TRUE(with);
    EXPECT_EQ(with->status, 200);
}

TEST(ServeCommand, StopsCleanlyOnCtrlC) {
    ASSERT_EQ(clitest::RunCli({"--prefix", testsupport::test_prefix(), "setup"}).exit_code, 0);
    clitest::CliProcess server({"--prefix", testsupport::test_prefix(), "serve", "--listen", "127.0.0.1:0"});
    // The line with this text is printed once the port is bound, so the signal reaches a server
    // that has finished its start.
    ASSERT_TRUE(server.WaitForError("(Ctrl-C stops)", std::chrono::seconds(30))) << server.ErrorText();
    server.Signal(SIGINT);
    clitest::CliResult result = server.Wait();
    // An exit code of 0 shows that the signal was handled and the process ended on its own.
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.err.find("stopped"), std::string::npos) << result.err;

    // In turn: no port, a port that is not a number, one of five digits but above 65535, and a
    // bracket that is never closed.
    for (const char* listen : {"127.0.0.1", "localhost:http", "127.0.0.1:70000", "[::1:80"}) {
        clitest::CliResult bad = clitest::RunCli({"--prefix", testsupport::test_prefix(), "serve", "--listen", listen});
        // The address is examined before anything is opened or read, and a bad one ends in the
        // usage error with an example of the expected form.
        EXPECT_EQ(bad.exit_code, 2) << listen;
        EXPECT_NE(bad.err.find("HOST:PORT"), std::string::npos) << bad.err;
    }
}

}  // namespace
