// A library for the server's tests: files made by ffmpeg in two album folders, scanned by the real
// binary into the test's prefix, and `infoglean serve` running over it on a free loopback port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_process.h"
#include "temp_prefix.h"

namespace servetest {

using nlohmann::json;

struct MediaFile {
    std::string path;    // full, links resolved: the key its results are stored under
    std::string source;  // ffmpeg's lavfi source
    int seconds;
    int channels;
};

class ServedLibrary {
public:
    // Makes and scans the files; every path is under one temporary folder.
    ServedLibrary();
    const std::vector<MediaFile>& Files() const { return m_files; }
    const std::string& Folder() const { return m_media.path(); }

    // `infoglean show --json` of every file, by path.
    std::vector<json> ShowJson() const;

    // Scans them; the exit code is 3 when a file is damaged.
    void Scan(const std::vector<std::string>& paths, int exitCode = 0) const;

private:
    testsupport::TempDir m_media;
    std::vector<MediaFile> m_files;
};

void MakeMedia(const MediaFile& file);

// `infoglean serve` with the arguments, until it printed its address.
class Server {
public:
    explicit Server(std::vector<std::string> args = {"--listen", "127.0.0.1:0"});
    ~Server();
    int Port() const { return m_port; }
    const std::string& Address() const { return m_address; }  // as printed: http://127.0.0.1:PORT/ (?token=…)
    clitest::CliProcess& Process() { return *m_process; }

private:
    std::unique_ptr<clitest::CliProcess> m_process;
    int m_port = 0;
    std::string m_address;
};

}  // namespace servetest
