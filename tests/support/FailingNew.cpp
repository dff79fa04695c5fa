// Preloaded into the saver by a test: operator new fails for one size,
// VELSTRADE_TEST_NEW_FAILS_FOR bytes, as it does when memory runs out;
// every other size is allocated as usual. The GL driver allocates with
// malloc and is left alone. Not for sanitized builds, whose runtime owns
// the allocator.
#include <cstdlib>
#include <new>

namespace {

std::size_t failingSize() {
    static const std::size_t size = [] {
        const char* text = std::getenv("VELSTRADE_TEST_NEW_FAILS_FOR");
        return text != nullptr ? static_cast<std::size_t>(std::strtoull(text, nullptr, 10)) : 0;
    }();
    return size;
}

}  // namespace

void* operator new(std::size_t size) {
    if (size != 0 && size == failingSize()) throw std::bad_alloc();
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
