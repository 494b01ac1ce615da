// Text that reaches a terminal or a log from outside the program (bytes read
// from the card, paths given by the user) made safe to print.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// The one escaper for every byte from outside (the card, sysfs, a user's path
// or argument) on its way into any output: text, messages, JSON strings and
// metric labels. The bytes as they are where they are printable ASCII or
// valid UTF-8 text; a backslash becomes \\; control characters (C0, DEL, and
// the C1 range U+0080..U+009F), bytes that are not valid UTF-8 and overlong
// or surrogate encodings become \xHH, one escape per byte. The result is
// always valid UTF-8 and tells every input apart. Messages the program
// composes from escaped pieces (the err lines of the card functions) are
// printed as they are, never escaped twice.
std::string printable(std::string_view s);

// The same into a caller's buffer (no allocation): writes at most size - 1
// bytes and a NUL, never cutting an escape or a character in two; returns
// the length written.
size_t printable_to(std::string_view s, char *out, size_t size);

// The same straight onto a stream (no allocation, no length limit).
void fput_printable(std::string_view s, FILE *out);

// V as printf's "%.Nf" writes it (N from 0 to 3) into BUF of SIZE bytes;
// returns BUF. A value that is not finite, or too large for exact integer
// arithmetic, goes through printf itself.
char *fixed_text(double v, int decimals, char *buf, size_t size);

// fflush(stdout), keeping the reason of the first failure for the exit
// check of std_streams_hold (a later flush of an empty buffer succeeds and
// would lose it). False on failure.
bool flush_stdout();
// A whole text onto standard output, keeping the reason of a failure as
// flush_stdout does: a text longer than the stream's buffer is written
// through at once, and its error would otherwise be known only as a flag.
// False on failure.
bool write_stdout(std::string_view text);

// A message on standard error, after flushing standard output, so that a
// terminal, a pipe with 2>&1 or the journal shows lines in the order they
// were printed.
[[gnu::format(printf, 1, 2)]] void errf(const char *fmt, ...);
// From now on, keeps the first line errf prints (without its newline), so
// that a refusal can also be summed up on standard output in one line.
void errf_keep_first();
// That line; empty while none was printed.
const std::string &errf_first();

// Holds descriptors 0, 1 and 2 (a closed one is taken by /dev/null, read-only
// for standard output, so that nothing the program opens becomes a standard
// stream) and arranges that a failed write or flush of standard output ends
// the program with "zt-kav: write error: <reason>" on standard error and
// status 1. Called once, first thing in main.
void std_streams_hold();

// Ends the program with STATUS after the check of standard output that exit
// would make, without exit's teardown: nothing the program holds needs
// destroying at its end (the kernel closes and unmaps), and skipping the
// static destructors and exit handlers keeps a short report's run short.
[[noreturn]] void std_streams_end(int status);

// The text after the last '/' of a path (the whole path when it has none);
// no link is resolved and nothing is tested.
inline std::string_view base_name(std::string_view path)
{
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// At least one character, and only 0 to 9.
bool all_digits(std::string_view s);
