#pragma once

#include "tests/support/TerminalModel.h"

#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// A function run in a child process on a pseudo-terminal of its own, with a terminal model
// reading what it shows and answering its queries. The child is the session leader of its
// terminal, as a program started from a login shell is.
class PtyRun {
public:
    static constexpr std::chrono::seconds kPatience{10}; // how long anything may take to show

    PtyRun(int rows, int columns, bool speaksKitty, const std::function<int()>& body)
        : model(rows, columns, speaksKitty) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) ::_exit(body());
    }
    ~PtyRun() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    int master() const { return master_; }

    void send(std::string_view bytes) {
        [[maybe_unused]] const auto n = ::write(master_, bytes.data(), bytes.size());
    }

    // Feeds the model until `done` holds; false when it never does within kPatience or the
    // child's side of the terminal closes first.
    template <typename Done>
    bool pumpUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline || !pumpOnce(100)) return done();
        }
        return true;
    }

    // Feeds the model until the child has closed the terminal, and gives its wait status.
    int finish() {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < deadline && pumpOnce(100)) {
        }
        if (!status_) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = status;
        }
        return *status_;
    }

    // Closes the terminal's other side, as a terminal emulator that goes away does, and gives
    // the child's wait status; none when it has not ended within kPatience.
    std::optional<int> hangUp() {
        ::close(master_);
        master_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                status_ = status;
            else
                ::poll(nullptr, 0, 5);
        }
        return status_;
    }

    std::size_t bytesRead() const { return bytesRead_; }

    TerminalModel model;

private:
    bool pumpOnce(int timeoutMs) {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) <= 0) return true;
        char buffer[8192];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return false; // EIO: every descriptor of the child's side is closed
        bytesRead_ += static_cast<std::size_t>(n);
        model.feed({buffer, static_cast<std::size_t>(n)});
        send(model.takeAnswers());
        return true;
    }

    int master_ = -1;
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::size_t bytesRead_ = 0;
};
