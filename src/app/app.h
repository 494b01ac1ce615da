// The application layer: the command table, the one option scanner, the
// usage text generated from the table, and the dispatch that opens the card
// a row asks for and runs it with an explicit context.
#pragma once

#include "../commands/commands.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

int zt_main(int argc, char **argv);

// ---- The option scanner ----------------------------------------------------
// An option: its long name ("--textfile"), its short name ("-v", or empty),
// whether it takes a value, and what that value is (for "needs" messages).
// The texts are held in the entry, not pointed at: the option tables are
// read-only data the loader never relocates at start-up.
struct OptSpec {
    char long_name[18];
    char short_name[3];
    bool takes_value = false;
    char value_what[48];
};
// One option found: the index of its entry among the known ones, and its
// value (null for a flag).
struct OptFound {
    size_t which;
    const char *value;
};
// Words of one command line, in order: a short line's are held in place, a
// longer one's on the heap, so that an ordinary command allocates nothing.
template <typename T>
class WordList {
  public:
    void push_back(const T &v)
    {
        if (n_ < held_.size()) {
            held_[n_++] = v;
            return;
        }
        if (more_.empty())
            more_.assign(held_.begin(), held_.end());
        more_.push_back(v);
        n_++;
    }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    const T *data() const { return n_ <= held_.size() ? held_.data() : more_.data(); }
    const T *begin() const { return data(); }
    const T *end() const { return data() + n_; }
    const T &operator[](size_t i) const { return data()[i]; }

  private:
    std::array<T, 8> held_{};
    std::vector<T> more_;
    size_t n_ = 0;
};

// The words after the command word, split: options found, in order, and the
// other words (the operands, and words that look like options but are none
// of the known options), in order.
struct Scanned {
    WordList<OptFound> options;
    WordList<char *> operands;
    // An option that takes a value stood last, without one: its entry.
    const OptSpec *missing = nullptr;
};
// Takes every known option out of words, wherever it stands: "--opt
// value", "--opt=value", "-s value" and "-svalue" alike for one with a value,
// "--opt" or "-s" for a flag.
Scanned scan_options(std::span<char *const> words, std::span<const OptSpec> known);

// ---- The command table -----------------------------------------------------
// What a row does with the card before its run step: nothing (a command that
// reads no card, or opens its nodes itself), open it read-only, or open it
// read-write and take the writers' lock (read-only, without the lock, when
// the request says it only reads this time).
enum class CardUse : uint8_t { none, reads, writes };
// How a refused command line ends: one line on standard error and status 1;
// as a monitoring plugin (also a "ZT-KAV UNKNOWN" line on standard output,
// status 3); or as diff(1) reports trouble, status 2 (for a comparison whose
// 1 means "differs"; plain otherwise).
enum class UsageExit : uint8_t { plain, plugin, diff };

struct Command {
    std::string_view word;
    // Operands taken: a row with fewer than min_args is no match (the word
    // is then unknown); more than max_args is refused with "takes ...".
    int min_args;
    int max_args;
    const char *takes;  // "no arguments", "one argument (mask)", ...
    CardUse card;
    UsageExit usage_exit;
    bool desired;  // reads the desired-state file before anything else
    std::span<const OptSpec> options;
    // Section of the usage text, and the row's lines in it (empty for an
    // alias the usage does not list).
    const char *section;
    const char *help;
    // Checks the operands and options into req; false after one line on
    // standard error. Touches no card.
    bool (*parse)(const Context &ctx, const Scanned &args, Request &req);
    RunStep run;
};

// The row for word given nargs operands, or null.
const Command *find_command(std::string_view word, size_t nargs);
// Every row, in the usage text's order.
std::span<const Command> command_table();

// The usage text, generated from the table, on out.
void print_usage(FILE *out, std::string_view prog);
