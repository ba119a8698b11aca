/*
 * Carries SIGTERM, SIGINT and SIGHUP from an asynchronous handler into the Qt event loop through a
 * local socket pair. The handler writes the signal's number as one byte to one end. A
 * QSocketNotifier on the other end reads it and emits reloadRequested for SIGHUP or stopRequested
 * with the signal's name for the others. Construction installs the handlers only after the pair
 * and notifier exist, and destruction restores the defaults before it closes the pair.
 */
#include "platform/SignalNotifier.h"

#include <sys/socket.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <csignal>

namespace kalmar1::platform {

namespace {

// The pipe through which a signal reaches the event loop. A signal handler can do nothing but
// write a byte, so this is the one place in the program where process-wide state is
// unavoidable. The byte is the signal's number.
int g_signalPipe[2] = {-1, -1};

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void OnSignal(int number) {
    // The three signals handled all fit in one byte; the reader converts back through unsigned
    // char so the number never comes out negative.
    const char b = static_cast<char>(number);
    // The result is ignored because nothing else can be done inside a handler; if the socket pair
    // was never made, the descriptor is -1 and the write simply fails.
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

const char* SignalName(int number) {
    switch (number) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal";
    }
}

class PosixSignalNotifier : public SignalNotifier {
public:
    PosixSignalNotifier() {
        // On failure no notifier exists and no handler is installed, so the signals keep their
        // default action and disable() does nothing.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
            char b = 0;
            if (::read(g_signalPipe[0], &b, 1) != 1) return;
            const int number = static_cast<unsigned char>(b);
            if (number == SIGHUP) {
                emit reloadRequested();
            } else {
                emit stopRequested(SignalName(number));
            }
        });
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        // With SA_RESTART, system calls interrupted by these signals resume instead of failing
        // with EINTR.
        sa.sa_flags = SA_RESTART;
        for (const int s : kSignals) sigaction(s, &sa, nullptr);
    }

    ~PosixSignalNotifier() override {
        struct sigaction sa {};
        // Handlers go back to the default first, so a signal arriving during teardown cannot write
        // to a descriptor that is closed or already reused.
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        for (const int s : kSignals) sigaction(s, &sa, nullptr);
        // The notifier is destroyed before its descriptor is closed, so it never watches a closed
        // socket.
        notifier_.reset();
        for (int& fd : g_signalPipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

    void disable() override {
        // Bytes written after this stay queued in the socket unread.
        if (notifier_) notifier_->setEnabled(false);
    }

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

std::unique_ptr<SignalNotifier> SignalNotifier::Create() {
    return std::make_unique<PosixSignalNotifier>();
}

}  // namespace kalmar1::platform
