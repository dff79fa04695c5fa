// Reading the last frame back from the current GL context and writing it as
// a PNG file that replaces the target whole or not at all. Depends on GL,
// libpng and POSIX files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// RGB bytes, top row first, of the last frame on the current context: the
// front buffer, or the back buffer when frames are swapped in from there
// (after a swap Mesa keeps the frame in the back buffer as well). False with
// `error` set when a frame of that size cannot be held in memory.
bool readLastFrame(int width, int height, bool swapped, std::vector<std::uint8_t>* rgb, std::string* error);

// Writes 8-bit RGB to `path`: into a new file beside it, flushed to disk,
// then renamed over it, so the old file stays whole until the new one is.
// A symbolic link at `path` is replaced, never followed; a target that is
// neither a regular file nor a link (a FIFO, a device, a folder) is refused.
// False with `error` set (one line, naming the path and the system's reason)
// when the file cannot be written; nothing is left behind then. A stop
// request while it writes ends the process at once, with the old file whole.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string* error);
