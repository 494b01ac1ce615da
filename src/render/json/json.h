// Machine-readable output, the writer core: one JSON document per command on
// standard output, written with RapidJSON's Writer into a fixed buffer. Key names are an
// interface like the text reports: snake_case, a number's unit in its name,
// null (never a missing key) for a value the card cannot give. The shapes
// are described by docs/zt-kav.schema.json.
#pragma once

// The documents themselves are declared by area, each header including only
// the reports it renders: json_report.h, json_temp.h, json_rate.h,
// json_control.h, and json_fragments.h for the pieces they share.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string_view>

#include <rapidjson/writer.h>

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

// The writer keeps its nesting stack in a fixed pool (render/json/out.cpp):
// a document allocates nothing.
using JsonWriter = rapidjson::Writer<JsonStream, rapidjson::UTF8<>, rapidjson::UTF8<>,
                                     rapidjson::MemoryPoolAllocator<>>;

// The format of the documents. Within one format, keys are only ever added;
// renaming, removing or retyping a key raises it. Every document gives it
// as its first key.
constexpr unsigned JSON_FORMAT_VERSION = 1;

// Starts a document on standard output. The writer is kept for the life of
// the program: once its nesting stack has grown (at the first document),
// later documents allocate nothing.
JsonWriter &json_begin();
// Ends the document: newline, and the output flushed.
void json_end();

// Starts a document's object with its first key, {"json_format_version": 1;
// the caller adds the rest. json_document_end closes the object and ends
// the document. Every document starts here.
JsonWriter &json_document_begin();
void json_document_end();
// Where documents go from now on (standard output until changed).
void json_set_output(FILE *f);

// A string from outside the program (card bytes, paths): through printable()
// (control characters, C1 controls and invalid UTF-8 become the text \xHH),
// so it is always a valid JSON string. Strings up to 1024 bytes are escaped
// on the stack.
void json_text(JsonWriter &w, std::string_view s);
// A message the program composed, whose outside bytes already went through
// printable(): written as it is.
void json_composed(JsonWriter &w, std::string_view s);
// A number; null when it is not finite.
void json_number(JsonWriter &w, double v);
// A temperature in degrees Celsius, rounded to 0.01; null when not finite.
void json_celsius(JsonWriter &w, double v);
// An identifier in the hexadecimal form the text shows, as a string: v in
// lower-case digits, at least `digits` of them, after "0x" when prefix.
void json_hex(JsonWriter &w, uint32_t v, int digits, bool prefix);

// A command's object: {"json_format_version": 1, "command": ..., "device":
// ..., then the caller's keys;
// json_command_end closes it and ends the document. Commands that write the
// card use these, with the keys the schema gives them.
JsonWriter &json_command_begin(const char *command, const char *device);
void json_command_end();

// The present time (CLOCK_REALTIME) as an RFC 3339 UTC string with
// milliseconds, "2026-12-15T18:57:01.123Z"; no allocation.
void json_utc_now(JsonWriter &w);
// One entry of a control command's "writes" array: {"register": reg,
// "offset": offset, "value": value}; reg is one of the names the schema lists
// (ctrl, qrng_mask, spi_standby, spi_data, spi_mask, drbg_ratio).
void json_write_entry(JsonWriter &w, const char *reg, uint32_t offset, uint32_t value);

// An RFC 3339 UTC time with milliseconds ("2026-12-15T19:20:01.123Z") into
// buf; returns buf.
const char *rfc3339_utc(timespec t, char *buf, size_t size);
