// Test media made by the ffmpeg program, on the host's side also when the tests run under Wine.
#include <cctype>
#include <stdexcept>

#include "counting_acquirer.h"
#include "run_process.h"

namespace acquirertest {

#ifdef _WIN32
namespace {

// The host's path of a file of the Wine prefix.
std::string HostPath(const std::string& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) throw std::runtime_error("test media are made by the host's ffmpeg, which needs Wine");
    std::wstring wide(path.begin(), path.end());
    char* host = unixName(wide.c_str());
    if (!host) throw std::runtime_error("no host path for " + path);
    std::string result = host;
    HeapFree(GetProcessHeap(), 0, host);
    return result;
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Under Wine, a host program that CreateProcess starts runs detached, with no process handle to
// wait for (see run_process). So the host's shell runs ffmpeg into a temporary name and renames it when
// ffmpeg is done, and this waits for the final name.
void RunHostFfmpeg(const std::vector<std::string>& argv, const std::string& path) {
    const std::string host = HostPath(path);
    const size_t slash = host.rfind('/') + 1;
    // The temporary name keeps the extension, which tells ffmpeg the format.
    const std::string partial = host.substr(0, slash) + "partial-" + host.substr(slash);
    std::string script;
    for (const std::string& arg : argv) script += ShellQuoted(arg) + " ";
    script += ShellQuoted(partial) + " 2>" + ShellQuoted(partial + ".log") + " && mv " + ShellQuoted(partial) +
              " " + ShellQuoted(host);
    testsupport::run_process({"Z:\\bin\\sh", "-c", script});
    for (int waited = 0; waited < 600; ++waited) {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
        Sleep(100);
    }
    throw std::runtime_error("ffmpeg could not make " + path);
}

}  // namespace
#endif

std::string MakeMediaFile(const std::string& dir, const std::string& fileName, double seconds) {
    std::string path = dir + "/" + fileName;
    std::string ext = fileName.substr(fileName.rfind('.') + 1);
    std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                     "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds),
                                     "-ac", "2"};
    for (char& c : ext) c = static_cast<char>(tolower(c));
    if (ext == "wma") argv.insert(argv.end(), {"-c:a", "wmav2", "-f", "asf"});
    if (ext == "ogg") argv.insert(argv.end(), {"-c:a", "libvorbis"});
    if (ext == "mp3") argv.insert(argv.end(), {"-c:a", "libmp3lame", "-f", "mp3"});
#ifdef _WIN32
    RunHostFfmpeg(argv, path);
#else
    argv.push_back(path);
    testsupport::ProcessResult r = testsupport::run_process(argv);
    if (r.exit_code != 0) throw std::runtime_error("ffmpeg could not make " + path + ": " + r.output);
#endif
    return path;
}

}  // namespace acquirertest
