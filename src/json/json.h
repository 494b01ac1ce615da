// Machine-readable output: one JSON document per command on standard output,
// written with RapidJSON's Writer into a fixed buffer. Key names are an
// interface like the text reports: snake_case, a number's unit in its name,
// null (never a missing key) for a value the card cannot give. The shapes
// are described by docs/zt-kav.schema.json.
#pragma once

#include "../control/control.h"
#include "../rate/monitor.h"
#include "../rate/rate.h"
#include "../report/report.h"
#include "../temp/temp.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

#include <rapidjson/writer.h>

// Set by -j / --json: every command prints one JSON document instead of text.
extern bool g_json;

// RapidJSON output stream: bytes gathered in a fixed buffer and handed to
// stdio when it fills and when a document ends. Nothing is allocated.
class JsonStream {
  public:
    using Ch = char;
    void Put(char c)
    {
        if (len_ == sizeof buf_)
            Flush();
        buf_[len_++] = c;
    }
    void Flush()
    {
        fwrite(buf_, 1, len_, out_);
        len_ = 0;
    }
    void set_file(FILE *f) { out_ = f; }
    FILE *file() const { return out_; }

  private:
    FILE *out_ = stdout;
    char buf_[1024] = {};
    size_t len_ = 0;
};

using JsonWriter = rapidjson::Writer<JsonStream>;

// Starts a document on standard output. The writer is kept for the life of
// the program: once its nesting stack has grown (at the first document),
// later documents allocate nothing.
JsonWriter &json_begin();
// Ends the document: newline, and the output flushed.
void json_end();
// Where documents go from now on (standard output until changed).
void json_set_output(FILE *f);

// A string from outside the program (card bytes, paths): through printable()
// (control characters, C1 controls and invalid UTF-8 become the text \xHH),
// so it is always a valid JSON string. Strings up to 1024 bytes are escaped
// on the stack.
void json_text(JsonWriter &w, std::string_view s);
// A number; null when it is not finite.
void json_number(JsonWriter &w, double v);

// A command's object: {"command": ..., "device": ..., then the caller's keys;
// json_command_end closes it and ends the document. Commands that write the
// card use these, with the keys the schema gives them.
JsonWriter &json_command_begin(const char *command);
void json_command_end();

// The present time (CLOCK_REALTIME) as an RFC 3339 UTC string with
// milliseconds, "2026-12-15T18:57:01.123Z"; no allocation.
void json_utc_now(JsonWriter &w);
// One entry of a control command's "writes" array: {"register": reg,
// "offset": offset, "value": value}; reg is one of the names the schema lists
// (ctrl, qrng_mask, spi_standby, spi_data, spi_mask, drbg_ratio).
void json_write_entry(JsonWriter &w, const char *reg, uint32_t offset, uint32_t value);

// Fragments shared by several documents.
// "temperature_c", "temperature_min_c", "temperature_max_c".
void json_temp_keys(JsonWriter &w, const TempReading &t);
// "bus_guard": {...}.
void json_guard_key(JsonWriter &w, const GuardReport &g);
// "drbg_info": word, "drbg": {...} or null when the ratio field is 0.
void json_drbg_keys(JsonWriter &w, uint32_t info);

// Whole documents, one per report.
void json_status(const StatusReport &r);
void json_version(const VersionReport &r);
void json_rate(const RateReport &r);
void json_ready(const ReadyReport &r);
void json_ddr(const DdrReport &r);
void json_temp(const TempReport &r);
void json_throughput(const ThroughputReport &r);
void json_list(const ListReport &r);

// The control commands' documents: what was read, the writes in order, and
// (init) each step and the outcome.
void json_ctrl_rmw(const CtrlRmwReport &r);
void json_toggle(const ToggleReport &r);
void json_setting(const SettingReport &r);
void json_ratio(const RatioReport &r);
void json_spi(const SpiReport &r);
void json_init(const InitReport &r);

// The monitor's lines: one object per sample and the summary after Ctrl-C,
// each a document of its own, flushed. Nothing is allocated per line.
void json_monitor_sample(const MonRun &r, const MonSample &s);
void json_monitor_summary(const MonRun &r);
// An RFC 3339 UTC time with milliseconds ("2026-12-15T19:20:01.123Z") into
// buf; returns buf.
const char *rfc3339_utc(timespec t, char *buf, size_t size);
