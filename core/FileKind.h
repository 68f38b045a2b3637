#pragma once

// What a file system entry is, in the words refusals use ("… is a FIFO, not a regular file").
// Static only; any thread.

#include <QString>

#include <sys/types.h>

class FileKind
{
public:
    FileKind() = delete;

    // "a file", "a folder", "a link", "a FIFO", "a character device", "a block device", "a socket";
    // "a special file" for a type of none of those (a mode without type bits).
    static QString of(mode_t mode);
};
