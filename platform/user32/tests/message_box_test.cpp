#include <gtest/gtest.h>
#include <windows.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

struct Shown {
    int answer;
    std::string stderr_text;
};

// Shows a box in a child process that has no controlling terminal, with standard input left open
// so that a box that waited for input would hang instead of passing.
Shown show_without_terminal(const char* text, const char* caption, UINT type) {
    int out[2];
    if (pipe(out) != 0) return {-1, {}};
    pid_t child = fork();
    if (child == 0) {
        setsid();
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        _exit(MessageBoxA(nullptr, text, caption, type));
    }
    close(out[1]);
    std::string seen;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) seen.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seen};
}

TEST(MessageBox, WithoutATerminalWritesToStandardErrorAndAnswersAtOnce) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONINFORMATION, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_YESNO | MB_DEFBUTTON2, IDNO},
        {MB_RETRYCANCEL, IDRETRY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Shown shown = show_without_terminal("12.5 ms elapsed", "Timing", c.type);
        EXPECT_EQ(shown.answer, c.answer);
        EXPECT_NE(shown.stderr_text.find("Timing"), std::string::npos) << shown.stderr_text;
        EXPECT_NE(shown.stderr_text.find("12.5 ms elapsed"), std::string::npos) << shown.stderr_text;
    }
}

}  // namespace
