// The message box on a text console. A process with a controlling terminal shows the box there and
// waits for Enter; one without (a service, a CI run, a pipe) must never block, so it only writes the
// box to standard error.
#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

// The button a box of this type answers with when the user just confirms it.
int default_button(UINT type) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},                // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},        // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},      // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},           // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},               // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},     // MB_RETRYCANCEL
        {IDCANCEL, IDTRYAGAIN, IDCONTINUE} // MB_CANCELTRYCONTINUE
    };
    UINT kind = type & MB_TYPEMASK;
    UINT which = (type & MB_DEFMASK) >> 8;
    if (kind >= sizeof kButtons / sizeof kButtons[0]) kind = 0;
    if (which > 2) which = 0;
    return kButtons[kind][which];
}

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

int WINAPI MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
    std::string box = std::string("[") + (lpCaption ? lpCaption : "Error") + "]\n" + (lpText ? lpText : "") + "\n";
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) {
        write_all(STDERR_FILENO, box);
        return default_button(uType);
    }
    write_all(tty, box + "(press Enter) ");
    char c = 0;
    while (read(tty, &c, 1) == 1 && c != '\n') {
    }
    close(tty);
    return default_button(uType);
}
