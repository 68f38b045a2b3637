#include "core/Console.h"

#include <cerrno>
#include <csignal>

namespace {

void ignoreSignal(int)
{ }

} // namespace

void Console::survivePipesWithoutReader()
{
    struct sigaction action
    { };
    action.sa_handler = &ignoreSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGPIPE, &action, nullptr);
}

bool Console::writeLine(FILE* stream, const QByteArray& line)
{
    if (std::ferror(stream))
        return false;
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fputc('\n', stream);
    if (std::fflush(stream) == 0 && !std::ferror(stream))
        return true;
    // A console that blocks for a moment (a non-blocking terminal that is full) loses this line
    // only; any other failure (EPIPE, EIO of a terminal that hung up) lasts.
    if (errno == EAGAIN || errno == EINTR)
        std::clearerr(stream);
    return false;
}
