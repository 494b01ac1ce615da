// The one option scanner: every command's options and the options that may
// stand anywhere on the line go through it.
#include "app.h"

namespace {

// The known option a word names, and its value when it carries one: "--opt=value" or
// "-svalue". Null when the word is none of them.
struct Match {
    const OptSpec *which = nullptr;
    size_t index = 0;
    const char *attached = nullptr;  // the value within the word
};

Match match(const char *word, std::span<const OptSpec> known)
{
    std::string_view w = word;
    for (size_t i = 0; i < known.size(); i++) {
        const OptSpec &s = known[i];
        std::string_view l = s.long_name, sh = s.short_name;
        if (w == l || (!sh.empty() && w == sh))
            return {&s, i, nullptr};
        if (!s.takes_value)
            continue;
        if (w.size() > l.size() && w.starts_with(l) && w[l.size()] == '=')
            return {&s, i, word + l.size() + 1};
        if (!sh.empty() && w.size() > sh.size() && w.starts_with(sh))
            return {&s, i, word + sh.size()};
    }
    return {};
}

}  // namespace

[[gnu::hot]] Scanned scan_options(std::span<char *const> words, std::span<const OptSpec> known)
{
    Scanned out;
    for (size_t r = 0; r < words.size(); r++) {
        Match m = match(words[r], known);
        if (m.which == nullptr) {
            out.operands.push_back(words[r]);
            continue;
        }
        const char *value = m.attached;
        if (m.which->takes_value && value == nullptr) {
            if (r + 1 >= words.size()) {
                out.missing = m.which;
                return out;
            }
            value = words[++r];
        }
        out.options.push_back({m.index, value});
    }
    return out;
}
