// Feeds arbitrary bytes to the road record reader: it must never crash, read
// out of bounds or allocate beyond what the stream holds, and a record it
// accepts must round-trip byte for byte.
#include "traffic/NQRoad.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (!in) return 0;
    float keep[2] = {1, 2};
    NQRoad road(keep, 1);
    float* before = road.points;
    long at = std::ftell(in);
    while (road.fromFile(in)) {
        const long next = std::ftell(in);
        // Whatever was accepted writes back as the same bytes.
        char* out = nullptr;
        std::size_t outSize = 0;
        FILE* w = open_memstream(&out, &outSize);
        if (!road.toFile(w)) std::abort();
        std::fclose(w);
        if (outSize != 4 + 8 * static_cast<std::size_t>(road.count)) std::abort();
        if (outSize != static_cast<std::size_t>(next - at) || std::memcmp(out, data + at, outSize) != 0)
            std::abort();
        std::free(out);
        at = next;
        if (road.points != before) delete[] road.points;
        road.points = before;
    }
    if (road.points != before) std::abort();  // a failed read leaves the road alone
    std::fclose(in);
    delete[] before;
    return 0;
}
