/*
 * Reads a password either from the first line of a file or from the controlling terminal with echo
 * off. PromptPassword opens /dev/tty, saves its settings into savedSettings and then calls AskOnce
 * once or twice. Each AskOnce installs RestoreAndRaise for SIGINT, SIGTERM and SIGHUP, turns echo
 * off and reads one line. It then puts back the terminal settings and the previous handlers.
 * quietTerminal and savedSettings are the state that the handler shares with AskOnce, so
 * savedSettings must be filled before the first AskOnce.
 */
#include "marlup-sfx/password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>

#include "marlup-sfx/tool_error.h"

namespace sfxtool {

namespace {

// The terminal's settings while echo is off, put back if the tool is
// interrupted meanwhile: a terminal left without echo is a trap.
int quietTerminal = -1;
termios savedSettings;

// Puts the saved settings back and ends the unechoed line. It then reinstalls the default action
// and raises the signal again, so the tool ends just as the signal would have ended it. With no
// quiet terminal the newline goes to standard error.
void RestoreAndRaise(int sig) {
    if (quietTerminal >= 0) tcsetattr(quietTerminal, TCSAFLUSH, &savedSettings);
    (void)!write(quietTerminal >= 0 ? quietTerminal : 2, "\n", 1);
    signal(sig, SIG_DFL);
    raise(sig);
}

void Say(int fd, const std::string& text) { (void)!write(fd, text.data(), text.size()); }

// Reads one byte at a time, so nothing past the newline is taken from the terminal. A read cut
// short by a signal is retried. End of file or an error ends the line as if a newline had come.
std::string ReadLine(int fd) {
    std::string line;
    char c;
    for (;;) {
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::string AskOnce(int tty, const char* prompt) {
    Say(tty, prompt);
    termios quiet = savedSettings;
    quiet.c_lflag &= ~tcflag_t(ECHO | ECHONL);
    quietTerminal = tty;
    struct sigaction restoring {}, savedInt {}, savedTerm {}, savedHup {};
    restoring.sa_handler = RestoreAndRaise;
    sigemptyset(&restoring.sa_mask);
    sigaction(SIGINT, &restoring, &savedInt);
    sigaction(SIGTERM, &restoring, &savedTerm);
    sigaction(SIGHUP, &restoring, &savedHup);
    // Echo goes off only after the handlers are in place, so a signal at any later moment still
    // finds the terminal restorable. TCSAFLUSH also drops anything typed ahead before the prompt.
    tcsetattr(tty, TCSAFLUSH, &quiet);
    std::string line = ReadLine(tty);
    tcsetattr(tty, TCSAFLUSH, &savedSettings);
    quietTerminal = -1;
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGTERM, &savedTerm, nullptr);
    sigaction(SIGHUP, &savedHup, nullptr);
    // The Enter the user pressed was not echoed, so the cursor is moved to the next line here.
    Say(tty, "\n");
    return line;
}

}  // namespace

std::string ReadPasswordFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) ThrowToolError(path + ": cannot read the password file: " + std::strerror(errno));
    std::string line;
    // Only up to the first '\n' is read; a file without any newline gives its whole content as the
    // password.
    std::getline(in, line);
    if (in.bad()) ThrowToolError(path + ": cannot read the password file");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) ThrowToolError(path + ": the password file's first line is empty");
    return line;
}

std::string PromptPassword(bool twice, const std::string& purpose) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0 || tcgetattr(tty, &savedSettings) != 0) {
        if (tty >= 0) close(tty);
        ThrowToolError(purpose + ": no terminal to ask for the password on; give --password-file FILE");
    }
    std::string password = AskOnce(tty, "Password: ");
    bool same = true;
    // An empty first answer skips the second question, because it fails below anyway.
    if (!password.empty() && twice) same = AskOnce(tty, "Password again: ") == password;
    close(tty);
    if (password.empty()) ThrowToolError(purpose + ": no password given");
    if (!same) ThrowToolError(purpose + ": the two passwords differ");
    return password;
}

}  // namespace sfxtool
