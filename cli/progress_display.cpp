#include "progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace cli {

namespace {

size_t TerminalWidth() {
    winsize ws{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

const char* OutcomeWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::Scanned: return "scanned";
    case Outcome::Fresh: return "fresh, skipped";
    case Outcome::Failed: return "failed";
    case Outcome::Stopped: return "stopped";
    case Outcome::Damaged: return "damaged";
    }
    return "";
}

}  // namespace

std::string ClockText(double seconds) {
    long s = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%02ld:%02ld", s / 60, s % 60);
    return text;
}

ProgressDisplay::ProgressDisplay(const ScanJobs& jobs, size_t total)
    : m_jobs(jobs), m_total(total), m_live(isatty(STDERR_FILENO) == 1), m_started(std::chrono::steady_clock::now()) {}

std::string ProgressDisplay::LiveLine() const {
    const size_t total = m_total;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    double done = static_cast<double>(m_done);
    std::string running;
    for (const auto& job : m_jobs.Jobs()) {
        long file = job->file;
        if (file < 0) continue;
        int percent = job->percent;
        done += percent / 100.0;
        running += " · " + BaseName(m_jobs.Files()[static_cast<size_t>(file)]) + " " + std::to_string(percent) + "%";
    }
    std::string line = "scanning " + std::to_string(m_done) + "/" + std::to_string(total) + " · " +
                       ClockText(elapsed) + " elapsed";
    if (done > 0 && total > 0) line += " · ~" + ClockText(elapsed * (static_cast<double>(total) - done) / done) + " left";
    line += running;
    // Cut to the terminal's width, counting characters, not the bytes of UTF-8.
    size_t width = TerminalWidth() - 1, chars = 0, i = 0;
    for (; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && ++chars > width) break;
    }
    line.resize(i);
    return line;
}

void ProgressDisplay::Redraw() {
    if (!m_live) return;
    std::fprintf(stderr, "\r\033[K%s", LiveLine().c_str());
    std::fflush(stderr);
    m_drawn = true;
}

void ProgressDisplay::Clear() {
    if (!m_drawn) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_drawn = false;
}

void ProgressDisplay::Finished(const FileOutcome& outcome) {
    ++m_done;
    if (m_live && outcome.outcome != Outcome::Failed && outcome.outcome != Outcome::Damaged) return;
    PrintDone(OutcomeWord(outcome.outcome), m_jobs.Files()[outcome.index], outcome.reason);
}

void ProgressDisplay::Refused(const MediaTarget& target) {
    ++m_done;
    PrintDone("failed", target.path, target.problem);
}

void ProgressDisplay::PrintDone(const char* word, const std::string& path, const std::string& reason) {
    Clear();
    std::string line = "[" + std::to_string(m_done) + "/" + std::to_string(m_total) + "] " + word + " " + path;
    if (!reason.empty()) line += ": " + reason;
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

namespace {

std::string Counted(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string SummaryLine(size_t files, size_t folders, int scanned, int fresh, int damaged, int failed, bool stopped,
                        double seconds) {
    std::string line = Counted(files, "file", "files");
    if (folders) line += " and " + Counted(folders, "unreadable folder", "unreadable folders");
    line += ": " + std::to_string(scanned) + " scanned, " + std::to_string(fresh) + " fresh (skipped), ";
    // Damaged files are named only when there are some: most scans have none.
    if (damaged) line += std::to_string(damaged) + " damaged, ";
    line += std::to_string(failed) + " failed";
    const size_t decided = size_t(scanned) + size_t(fresh) + size_t(damaged) + size_t(failed);
    if (stopped && files + folders > decided) line += ", " + std::to_string(files + folders - decided) + " not done";
    return line + " in " + ClockText(seconds);
}

}  // namespace cli
