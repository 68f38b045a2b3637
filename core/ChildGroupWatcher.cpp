#include "core/ChildGroupWatcher.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Far more programs than run at once: one per flash (32 at most), the reboots and the probes.
constexpr std::size_t kMaxGroups = 4096;

std::atomic<int> g_socket{-1}; // the program's end; -1 without watcher
std::atomic<pid_t> g_watcher{0};

// Closes every descriptor of the watcher except `kept`, which is above the standard three.
void closeAllBut(int kept)
{
    ::close_range(3, static_cast<unsigned>(kept - 1), 0);
    ::close_range(static_cast<unsigned>(kept + 1), ~0U, 0);
}

} // namespace

bool ChildGroupWatcher::start()
{
    if (g_watcher.load() > 0)
        return true;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (pid == 0) {
        ::close(ends[0]);
        run(ends[1]);
    }
    ::close(ends[1]);
    g_socket = ends[0];
    g_watcher = pid;
    return true;
}

void ChildGroupWatcher::stop()
{
    const int socket = g_socket.exchange(-1);
    if (socket >= 0)
        ::close(socket);
    const pid_t watcher = g_watcher.exchange(0);
    if (watcher <= 0)
        return;
    while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool ChildGroupWatcher::isRunning()
{
    return g_watcher.load() > 0;
}

void ChildGroupWatcher::watch(qint64 group)
{
    if (group > 0)
        send(group);
}

void ChildGroupWatcher::forget(qint64 group)
{
    if (group > 0)
        send(-group);
}

void ChildGroupWatcher::send(qint64 message)
{
    const int socket = g_socket.load();
    if (socket < 0)
        return;
    // A watcher that died must not take the program with it (SIGPIPE): the message is dropped.
    while (::send(socket, &message, sizeof message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

void ChildGroupWatcher::run(int socket)
{
    // Its own group, deaf to the signals that stop the program: a terminal's Ctrl-C or a SIGTERM to
    // the program's group must not end the watcher before the program.
    ::setpgid(0, 0);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
        ::signal(number, SIG_IGN);
    // It holds none of the program's files and pipes: whoever reads the program's output sees its
    // end when the program ends.
    const int kept = ::fcntl(socket, F_DUPFD, 3);
    const int null = ::open("/dev/null", O_RDWR);
    for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::dup2(null, standard);
    closeAllBut(kept);

    // A fork of a program that may have threads: no allocation from here on.
    std::array<qint64, kMaxGroups> groups{};
    std::size_t count = 0;
    for (;;) {
        qint64 message = 0;
        const ssize_t received = ::recv(kept, &message, sizeof message, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received != sizeof message)
            break; // the program's end closed the socket
        if (message > 0 && count < groups.size()) {
            groups[count++] = message;
        } else if (message < 0) {
            for (std::size_t index = 0; index < count; ++index) {
                if (groups[index] == -message) {
                    groups[index] = groups[--count];
                    break;
                }
            }
        }
    }
    for (std::size_t index = 0; index < count; ++index)
        ::kill(-static_cast<pid_t>(groups[index]), SIGKILL);
    ::_exit(0);
}
