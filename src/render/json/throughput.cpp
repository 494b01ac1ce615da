// The "throughput" document: the window, the two write-pointer samples and
// the rate.
#include "json_rate.h"
#include "json.h"

// Writes the whole report between json_command_begin and json_command_end; the rate is computed
// once, so both rate members come from the same figure.
void json_throughput(const ThroughputReport &r, const char *device)
{
    JsonWriter &w = json_command_begin("throughput", device);
    w.Key("window_s");
    json_number(w, r.secs);
    w.Key("elapsed_s");
    json_number(w, r.elapsed_s);
    w.Key("ddr_write_ptr_start_words");
    w.Uint(r.ptr0);
    w.Key("ddr_write_ptr_end_words");
    w.Uint(r.ptr1);
    w.Key("generated_bytes");
    // Four bytes to a word: 1000 words give 4000.
    w.Uint64(r.words * 4);
    double rate = throughput_mb_s(r);
    w.Key("output_rate_mb_s");
    json_number(w, rate);
    w.Key("output_rate_mbit_s");
    // Eight bits to a byte: 12.5 becomes 100.
    json_number(w, 8 * rate);
    json_command_end();
}
