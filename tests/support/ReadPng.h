// A PNG file read back as 8-bit RGB rows, top first, for the unit tests of
// what writes one; nothing when it is no PNG. Depends on libpng.
#pragma once

#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PngRgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

inline std::optional<PngRgb> readPngRgb(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    image.format = PNG_FORMAT_RGB;
    PngRgb out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return std::nullopt;
    return out;
}
