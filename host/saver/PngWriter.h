// The PNG writer both forms write their screenshots with. Depends on
// libpng and POSIX files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes 8-bit RGB to `path`: into a new file beside it, flushed to disk,
// then renamed over it, so the old file stays whole until the new one is.
// A regular file replaced keeps its permissions (and, for root, its owner);
// a symbolic link at `path` is replaced, never followed; a target that is
// neither a regular file nor a link (a FIFO, a device, a folder) is refused.
// False with `error` set (one line, naming the path and the system's reason)
// when the file cannot be written; nothing is left behind then. A stop
// request while it writes ends the process at once, with the old file whole.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string* error);
