// Outside text (option values, window ids, paths, the environment) shown in
// one of the saver's lines: whatever it holds, the line stays one line and
// no terminal escape reaches the reader. Standard library only.
#pragma once

#include <string>
#include <string_view>

// `text` with its control characters written as C escapes: "\n", "\r",
// "\t", "\\" for a backslash, "\xHH" for every other byte below 0x20, DEL,
// the C1 controls (U+0080..U+009F) and bytes that are not UTF-8. Printable
// UTF-8, Cyrillic included, stays as it is.
std::string escapedForLine(std::string_view text);

// How much of an outside text a line quotes: a value longer than this is
// shown by its start and its length.
inline constexpr std::size_t quotedBytes = 64;
// `text` as a line quotes it: whole when it is short, else its first
// quotedBytes bytes (never half a UTF-8 character) followed by
// "... (N bytes)". Not escaped: the line's writer escapes it.
std::string boundedForLine(std::string_view text);
