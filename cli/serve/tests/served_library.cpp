/*
 * Builds the fixtures the server tests run on: generated audio files, a scan of them through the
 * command line, and a running server. Constructing the library makes the files, runs setup and
 * then scans, and the stored results can be read back as JSON. The server object starts the
 * process, waits for its ready message and takes address and port from the error output.
 */
#include "served_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "run_process.h"

namespace servetest {

namespace {

using clitest::WithPrefix;

}  // namespace

// The duration is appended as one more filter option, as in "sine=frequency=440:duration=4", so
// the source must already carry an option. A failed assertion returns from this function only; the
// caller carries on.
void MakeMedia(const MediaFile& file) {
    testsupport::ProcessResult r = testsupport::run_process(
        {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
         file.source + ":duration=" + std::to_string(file.seconds), "-ac", std::to_string(file.channels), file.path});
    ASSERT_EQ(r.exit_code, 0) << r.output;
}

ServedLibrary::ServedLibrary() : m_media("served-library") {
    const std::string root = std::filesystem::canonical(m_media.path()).string();
    std::filesystem::create_directories(root + "/Album One");
    std::filesystem::create_directories(root + "/Second");
    m_files = {
        {root + "/Album One/01 tone.flac", "sine=frequency=440", 4, 2},
        {root + "/Album One/02 noise.mp3", "anoisesrc=color=pink:amplitude=0.4", 3, 2},
        {root + "/Second/quiet.wav", "aevalsrc=0.05*sin(2*PI*220*t)", 5, 1},
    };
    for (const MediaFile& f : m_files) MakeMedia(f);
    clitest::CliResult setup = clitest::RunCli(WithPrefix({"setup"}));
    EXPECT_EQ(setup.exit_code, 0) << setup.out << setup.err;
    Scan({root});
}

void ServedLibrary::Scan(const std::vector<std::string>& paths, int exitCode) const {
    std::vector<std::string> args = {"scan"};
    args.insert(args.end(), paths.begin(), paths.end());
    clitest::CliResult scan = clitest::RunCli(WithPrefix(args));
    EXPECT_EQ(scan.exit_code, exitCode) << scan.err;
}

std::vector<json> ServedLibrary::ShowJson() const {
    clitest::CliResult show = clitest::RunCli(WithPrefix({"show", "--json", m_media.path()}));
    EXPECT_EQ(show.exit_code, 0) << show.err;
    std::vector<json> lines;
    std::istringstream in(show.out);
    // Each output line is parsed as a separate document, and a malformed one throws.
    for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
    return lines;
}

Server::Server(std::vector<std::string> args) {
    args.insert(args.begin(), "serve");
    m_process = std::make_unique<clitest::CliProcess>(WithPrefix(args));
    // On a timeout the port stays 0 and the address empty, which callers can test for.
    if (!m_process->WaitForError("(Ctrl-C stops)", std::chrono::seconds(30))) {
        ADD_FAILURE() << "infoglean serve did not start: " << m_process->ErrorText();
        return;
    }
    std::smatch match;
    const std::string err = m_process->ErrorText();
    if (std::regex_search(err, match, std::regex(R"(open (http://[^ ]+:([0-9]+)/\S*))"))) {
        m_address = match[1];
        m_port = std::stoi(match[2]);
    } else {
        ADD_FAILURE() << "no address in: " << err;
    }
}

Server::~Server() {
    m_process->Signal(SIGINT);
    m_process->Wait();
}

}  // namespace servetest
