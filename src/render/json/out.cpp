// The JSON document on standard output and the value helpers.
#include "json.h"

#include "../../card/card.h"
#include "../../text/text.h"

#include <cmath>
#include <ctime>
#include <string>

namespace {
JsonStream g_stream;

// The writer's nesting stack: a level is 16 bytes and a document nests a few
// levels, so the pool's own buffer holds it (past it, the pool takes chunks
// from the heap). Plain globals, one per process like the stream: built
// before main, nothing to guard on each use.
constexpr size_t nesting_levels = 32;
char g_pool_buffer[1024];
// NOLINTNEXTLINE(cert-err58-cpp): keeps the buffer, allocates nothing
rapidjson::MemoryPoolAllocator<> g_pool(g_pool_buffer, sizeof g_pool_buffer);
// NOLINTNEXTLINE(cert-err58-cpp): keeps the stream and the pool
JsonWriter g_writer(g_stream, &g_pool, nesting_levels);

[[gnu::hot]] JsonWriter &writer() { return g_writer; }
}  // namespace

JsonWriter &json_begin()
{
    JsonWriter &w = writer();
    w.Reset(g_stream);
    return w;
}

[[gnu::hot]] void json_end()
{
    g_stream.Put('\n');
    g_stream.Flush();
    if (g_stream.file() == stdout)
        flush_stdout();
    else
        fflush(g_stream.file());
}

[[gnu::hot]] JsonWriter &json_document_begin()
{
    JsonWriter &w = json_begin();
    w.StartObject();
    w.Key("json_format_version");
    w.Uint(JSON_FORMAT_VERSION);
    return w;
}

void json_document_end()
{
    writer().EndObject();
    json_end();
}

void json_set_output(FILE *f) { g_stream.set_file(f); }

[[gnu::hot]] void json_text(JsonWriter &w, std::string_view s)
{
    // Short texts (device paths, names) are made printable on the stack, in a
    // frame small enough for a short report's stack.
    if (s.size() <= 256) {
        char buf[4 * 256 + 1];
        size_t n = printable_to(s, buf, sizeof buf);
        w.String(buf, rapidjson::SizeType(n));
        return;
    }
    std::string t = printable(s);
    w.String(t.data(), rapidjson::SizeType(t.size()));
}

void json_composed(JsonWriter &w, std::string_view s)
{
    w.String(s.data(), rapidjson::SizeType(s.size()));
}

[[gnu::hot]] void json_number(JsonWriter &w, double v)
{
    if (std::isfinite(v))
        w.Double(v);
    else
        w.Null();
}

[[gnu::hot]] void json_celsius(JsonWriter &w, double v)
{
    // Rounded to what the sensor can tell apart, so that a reading prints as
    // 45.05, not with every binary digit. Half away from zero, by hand: the
    // library's round() would make the tool load libm, which costs every
    // run its start-up (docs/performance.md). Any plausible reading is far
    // inside the range of the integer.
    if (!std::isfinite(v) || std::fabs(v) > 1e6) {
        json_number(w, v);
        return;
    }
    double hundredths = v * 100;
    auto whole = static_cast<long long>(hundredths + (hundredths < 0 ? -0.5 : 0.5));
    json_number(w, double(whole) / 100);
}

[[gnu::hot]] void json_hex(JsonWriter &w, uint32_t v, int digits, bool prefix)
{
    char buf[24];
    int n = snprintf(buf, sizeof buf, "%s%0*x", prefix ? "0x" : "", digits, v);
    w.String(buf, rapidjson::SizeType(n));
}

[[gnu::hot]] JsonWriter &json_command_begin(const char *command, const char *device)
{
    JsonWriter &w = json_document_begin();
    w.Key("command");
    w.String(command);
    w.Key("device");
    json_text(w, device);
    return w;
}

[[gnu::hot]] void json_command_end() { json_document_end(); }

void json_utc_now(JsonWriter &w)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[40];
    int n = snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     now.tv_nsec / 1000000);
    w.String(text, rapidjson::SizeType(n));
}

void json_write_entry(JsonWriter &w, const char *reg, uint32_t offset, uint32_t value)
{
    w.StartObject();
    w.Key("register");
    w.String(reg);
    w.Key("offset");
    w.Uint(offset);
    w.Key("value");
    w.Uint(value);
    w.EndObject();
}
