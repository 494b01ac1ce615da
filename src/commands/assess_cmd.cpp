// assess: reads the samples, runs the estimators (src/assess) and prints
// the table, the figures line by line (-v) or one JSON document (-j).
#include "assess_cmd.h"

#include "../sample/sample.h"

#include "commands.h"

#include "../assess/assess.h"
#include "../assess/report.h"
#include "../render/json/json_assess.h"
#include "../render/text/text.h"
#include "../text/text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A whole decimal number, nothing before or after it.
bool whole(std::string_view text, uint64_t &value)
{
    if (text.empty() || text.size() > 20)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The value of an option given as --name VALUE or --name=VALUE; null after
// setting error when it has none.
const char *option_value(int argc, char **argv, int &i, std::string_view name, std::string &error)
{
    std::string_view arg = argv[i];
    if (arg.size() > name.size() && arg[name.size()] == '=')
        return argv[i] + name.size() + 1;
    if (i + 1 >= argc) {
        error = "assess: " + std::string(name) + " needs a value";
        return nullptr;
    }
    return argv[++i];
}

bool is_option(std::string_view arg, std::string_view name)
{
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
}

}  // namespace

bool parse_assess_args(int argc, char **argv, AssessArgs &args, std::string &error,
                       std::string &hint)
{
    args = AssessArgs{};
    bool options_end = false;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
            if (args.have_file) {
                error = "assess: takes one FILE (or - for standard input), not '" + printable(arg) +
                        "' too";
                return false;
            }
            args.file = std::string(arg);
            args.have_file = true;
        } else if (arg == "--") {
            options_end = true;
        } else if (arg == "-v" || arg == "--verbose") {
            args.verbose = true;
        } else if (arg == "-j" || arg == "--json") {
            args.json = true;
        } else if (arg == "--conditioned") {
            args.conditioned = true;
        } else if (arg == "--truncate") {
            args.truncate = true;
        } else if (is_option(arg, "--bits-per-sample")) {
            const char *v = option_value(argc, argv, i, "--bits-per-sample", error);
            if (v == nullptr)
                return false;
            uint64_t bits = 0;
            if (!whole(v, bits) || bits < 1 || bits > 8) {
                error = "assess: --bits-per-sample takes 1 to 8, not '" + printable(v) + "'";
                return false;
            }
            args.bits = static_cast<unsigned>(bits);
        } else if (is_option(arg, "--samples")) {
            const char *v = option_value(argc, argv, i, "--samples", error);
            if (v == nullptr)
                return false;
            const std::string_view text = v;
            const std::size_t comma = text.find(',');
            uint64_t size = 0, index = 0;
            if (!whole(text.substr(0, comma), size) || size == 0 ||
                (comma != std::string_view::npos && !whole(text.substr(comma + 1), index))) {
                error = "assess: --samples takes N or N,INDEX (N at least 1), not '" +
                        printable(text) + "'";
                hint = "hint: --samples 1000000,2 assesses the third block of a million samples";
                return false;
            }
            args.block = true;
            args.block_size = size;
            args.block_index = index;
        } else {
            error = "assess: unknown option '" + printable(arg) + "'";
            hint = "hint: zt-kav assess [FILE|-] [--bits-per-sample N] [--conditioned] "
                   "[--truncate] [--samples N[,INDEX]] [-v] [-j]";
            return false;
        }
    }
    return true;
}

namespace {

// Reads up to count bytes (all there are when count is 0) from fd into out.
bool read_all(int fd, uint64_t count, std::vector<uint8_t> &out, std::string &error)
{
    const bool bounded = count != 0;
    std::size_t have = out.size();
    for (;;) {
        if (bounded && have >= count)
            break;
        std::size_t want = bounded
                               ? static_cast<std::size_t>(std::min<uint64_t>(count - have, 1 << 20))
                               : std::size_t{1} << 20;
        out.resize(have + want);
        const ssize_t got = read(fd, out.data() + have, want);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            error = std::string("cannot read the samples: ") + std::strerror(errno);
            return false;
        }
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
        out.resize(have);
    }
    out.resize(have);
    return true;
}

}  // namespace

bool read_assess_samples(int fd, const AssessArgs &args, std::vector<uint8_t> &samples,
                         std::string &error)
{
    samples.clear();
    if (!args.block)
        return read_all(fd, 0, samples, error);
    // The block's first sample, refused when it does not fit a file offset.
    if (args.block_index > UINT64_MAX / args.block_size ||
        args.block_index * args.block_size > static_cast<uint64_t>(INT64_MAX)) {
        error = "block " + std::to_string(args.block_index) + " of " +
                std::to_string(args.block_size) + " samples lies beyond any file";
        return false;
    }
    const uint64_t first = args.block_index * args.block_size;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        if (first >= static_cast<uint64_t>(st.st_size)) {
            error = "block " + std::to_string(args.block_index) + " of " +
                    std::to_string(args.block_size) + " samples starts past the end (" +
                    std::to_string(st.st_size) + " samples)";
            return false;
        }
        if (lseek(fd, static_cast<off_t>(first), SEEK_SET) < 0) {
            error = std::string("cannot seek to the block: ") + std::strerror(errno);
            return false;
        }
    } else {
        // A pipe: read up to the block and drop what lies before it.
        for (uint64_t skipped = 0; skipped < first;) {
            const uint64_t step = std::min<uint64_t>(first - skipped, 1 << 20);
            samples.clear();
            if (!read_all(fd, step, samples, error))
                return false;
            if (samples.empty()) {
                error = "block " + std::to_string(args.block_index) + " of " +
                        std::to_string(args.block_size) + " samples starts past the end (" +
                        std::to_string(skipped) + " samples)";
                return false;
            }
            skipped += samples.size();
        }
        samples.clear();
    }
    if (!read_all(fd, args.block_size, samples, error))
        return false;
    if (samples.empty()) {
        error = "block " + std::to_string(args.block_index) + " of " +
                std::to_string(args.block_size) + " samples starts past the end (" +
                std::to_string(first) + " samples)";
        return false;
    }
    return true;
}

int cmd_assess(const AssessArgs &given, const char *node)
{
    std::string error;
    AssessArgs args = given;
    const bool json = args.json;
    int fd = 0;
    std::string source = "standard input";
    ByteSource card;
    if (!args.have_file) {
        // The card's own output, by the entropy command's rules: only the
        // hardware RNG device, and only while it serves this card. A stream
        // has no end: 10^6 samples unless --samples says otherwise.
        std::string why, hint;
        if (!source_open(nullptr, node, 0, card, why, hint)) {
            // The entropy command's reason names its --from; here a FILE
            // takes that place.
            constexpr std::string_view from = "; name a source with --from";
            if (why.ends_with(from))
                why.resize(why.size() - from.size());
            errf("assess: %s\n", why.c_str());
            errf("hint: give a FILE of samples, one per byte, or - to read them from standard "
                 "input\n");
            return 1;
        }
        fd = card.fd;
        source = printable(card.name) + " (" + printable(node) + ")";
        if (!args.block) {
            args.block = true;
            args.block_size = 1000000;
            args.block_index = 0;
        }
    } else if (args.file != "-") {
        fd = open(args.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            errf("assess: cannot open '%s': %s\n", printable(args.file).c_str(),
                 std::strerror(errno));
            return 1;
        }
        // Appended, not "'" + string&&: GCC 12 warns of an overlapping copy
        // there in a Release build.
        std::string quoted(1, '\'');
        quoted += printable(args.file);
        quoted += '\'';
        source = std::move(quoted);
    }
    std::vector<uint8_t> samples;
    const bool read_ok = read_assess_samples(fd, args, samples, error);
    if (card.fd >= 0)
        source_close(card);
    else if (fd != 0)
        close(fd);
    if (read_ok && !args.have_file)
        errf("assess: took %zu samples from %s\n", samples.size(), source.c_str());
    if (!read_ok) {
        errf("assess: %s: %s\n", source.c_str(), error.c_str());
        return 1;
    }
    error = assess::check_samples(samples, args.bits);
    if (!error.empty()) {
        errf("assess: %s: %s\n", source.c_str(), error.c_str());
        if (!samples.empty())
            errf("hint: give the width of the samples with --bits-per-sample, or leave it out "
                 "to take the width of the largest value\n");
        return 1;
    }

    assess::Options options;
    options.bits = args.bits;
    options.conditioned = args.conditioned;
    options.truncate = args.truncate;
    const bool progress = isatty(2) != 0;
    std::function<void(const char *)> tell;
    if (progress) {
        tell = [](const char *name) {
            std::fprintf(stderr, "\r\033[Kassess: %s ...", name);
            std::fflush(stderr);
        };
    }
    const assess::Assessment a = assess::assess(samples, options, tell);
    if (progress) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }

    // The document names a file as given, and the card's output by the
    // device read, as the entropy command's does.
    if (json)
        json_assess(a, args.have_file ? args.file : card.name, options);
    else if (args.verbose)
        write_stdout(assess::verbose_text(a));
    else
        print_assess(a, source);
    return 0;
}
