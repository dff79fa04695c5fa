// Reading the last frame back from the current GL context and writing it as
// a PNG file. Depends on GL and libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// RGB bytes, top row first, of the last frame on the current context: the
// front buffer, or the back buffer when frames are swapped in from there
// (after a swap Mesa keeps the frame in the back buffer as well).
std::vector<std::uint8_t> readLastFrame(int width, int height, bool swapped);

// Writes 8-bit RGB; false with `error` set when the file cannot be written.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string* error);
