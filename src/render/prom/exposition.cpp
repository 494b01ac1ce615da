// The Prometheus text exposition format, version 0.0.4: family headers,
// escaped label values and sample lines appended to a reused buffer.
#include "prom.h"

#include "../../text/text.h"

#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

// Backslash, double quote and line feed are the three characters the format
// escapes in label values; HELP text escapes backslash and line feed.
void append_escaped(std::string &out, std::string_view s, bool quotes)
{
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quotes)
            out += "\\\"";
        else
            out += c;
    }
}

}  // namespace

void prom_family(std::string &out, std::string_view name, std::string_view type,
                 std::string_view help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    append_escaped(out, help, false);
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void prom_label_value(std::string &out, std::string_view raw)
{
    // Bytes from the card or from a path may be anything: made printable
    // (control characters and invalid UTF-8 as \xHH text) without
    // allocating, then escaped for the quoted value.
    std::array<char, 4 * PROM_LABEL_MAX + 1> buf;
    size_t n = printable_to(raw.substr(0, PROM_LABEL_MAX), buf.data(), buf.size());
    append_escaped(out, std::string_view(buf.data(), n), true);
}

void prom_labels(std::string &out, std::string_view card, std::initializer_list<PromLabel> extra)
{
    out += "{card=\"";
    prom_label_value(out, card);
    out += '"';
    for (const PromLabel &l : extra) {
        out += ',';
        out += l.key;
        out += "=\"";
        prom_label_value(out, l.value);
        out += '"';
    }
    out += '}';
}

void prom_sample(std::string &out, std::string_view name, std::string_view card,
                 std::initializer_list<PromLabel> extra, double v)
{
    out += name;
    prom_labels(out, card, extra);
    char num[40];
    if (std::isnan(v))
        snprintf(num, sizeof num, " NaN\n");
    else if (std::isinf(v))
        snprintf(num, sizeof num, " %s\n", v > 0 ? "+Inf" : "-Inf");
    // A whole number within 2^53 prints as an integer (compared through the
    // integer conversion, which needs no libm call).
    else if (std::fabs(v) < 9.007199254740992e15 && double(static_cast<int64_t>(v)) == v)
        snprintf(num, sizeof num, " %" PRId64 "\n", static_cast<int64_t>(v));
    else
        snprintf(num, sizeof num, " %.10g\n", v);
    out += num;
}

void prom_sample_u(std::string &out, std::string_view name, std::string_view card,
                   std::initializer_list<PromLabel> extra, uint64_t v)
{
    out += name;
    prom_labels(out, card, extra);
    char num[32];
    snprintf(num, sizeof num, " %" PRIu64 "\n", v);
    out += num;
}
