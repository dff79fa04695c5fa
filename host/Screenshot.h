// Reading the last frame back from the current GL context and writing it as
// a PNG file. Depends on GL and libpng.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// RGB bytes, top row first, of the front buffer of the current context.
std::vector<std::uint8_t> readFrontBuffer(int width, int height);

// Writes 8-bit RGB; false with `error` set when the file cannot be written.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string* error);
