// Text that reaches a terminal or a log from outside the program (bytes read
// from the card, paths given by the user) made safe to print.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// The bytes as they are where they are printable ASCII or valid UTF-8 text;
// control characters (C0, DEL, and the C1 range U+0080..U+009F), bytes that
// are not valid UTF-8 and overlong or surrogate encodings become \xHH, one
// escape per byte. The result is always valid UTF-8.
std::string printable(std::string_view s);

// The same into a caller's buffer (no allocation): writes at most size - 1
// bytes and a NUL, never cutting an escape or a character in two; returns
// the length written.
size_t printable_to(std::string_view s, char *out, size_t size);

// A message on standard error, after flushing standard output, so that a
// terminal, a pipe with 2>&1 or the journal shows lines in the order they
// were printed.
[[gnu::format(printf, 1, 2)]] void errf(const char *fmt, ...);
