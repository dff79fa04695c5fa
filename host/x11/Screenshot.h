// Reading the last frame back from the current GL context, for the X11
// form's screenshot. Depends on GL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// RGB bytes, top row first, of the last frame on the current context: the
// front buffer, or the back buffer when frames are swapped in from there
// (after a swap Mesa keeps the frame in the back buffer as well). False with
// `error` set when a frame of that size cannot be held in memory.
bool readLastFrame(int width, int height, bool swapped, std::vector<std::uint8_t>* rgb, std::string* error);
