// -j / --json on the fake card: each report's values against the registers
// they come from, the same register traffic as the text report, exit status
// and standard error as in text mode, and every document through the schema.
#include "../src/render/json/json.h"
#include "../src/temp/temp.h"
#include "fake_card.h"
#include "harness.h"
#include "json_check.h"
#include "sysfs_folder.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <variant>

namespace {

using fake::GUARD;
using fake::MON;
using fake::Q;
using fake::SYS;

using jsoncheck::JsonRun;
using jsoncheck::run_json;
using jsoncheck::Want;

// Reports' numbers are compared exactly here (the shared helper allows for
// rounding by default).
void expect_at(const rapidjson::Document &d, const char *pointer, const Want &want)
{
    // The final true turns the rounding allowance off, so an expected double has to come from the
    // same arithmetic as the document's. That is why the tests spell out centi(...) or 128 / 0.5 /
    // 1e6 instead of a shortened decimal.
    jsoncheck::expect_at(d, pointer, want, true);
}

// A JSON pointer and the value expected there; nullptr stands for a JSON null. Keep the explicit
// uint64_t{...} and std::string(...) in the tables, since they fix which kind of value Want holds.
struct Field {
    const char *pointer;
    Want want;
};

// Members that are not listed go unchecked, so array lengths need their own Size() check in the
// tests.
void expect_fields(const rapidjson::Document &d, std::initializer_list<Field> fields)
{
    for (const Field &f : fields)
        expect_at(d, f.pointer, f.want);
}

// A temperature as the documents give it: rounded to 0.01 degrees.
double centi(double c) { return std::round(c * 100) / 100; }

class Json : public ::testing::Test {
  protected:
    // The fake card is state shared by the whole program, so registers set by one test would
    // otherwise show in the next. Tests that go through several cards call reset again themselves.
    void SetUp() override { fake::reset(); }
};

// The status card of the text tests: UltraScale+, six sources, clean guard.
void healthy_card()
{
    // 0x1B has bits 0, 1, 3 and 4 set: enable, start, drbg and filter.
    fake::set(Q, 0x00, 0x0000001B);
    fake::set(Q, 0x04, 0x00020005);
    fake::set(Q, 0x08, 6);
    // The pointer counts 4-byte words: 0x00400000 words are 16 MiB, the figure the status test
    // expects.
    fake::set(Q, 0x0C, 0x00400000);
    // Bit 31 is the ready flag; 0x3F sets bits 0 to 5, one for each of the six sources.
    fake::set(Q, 0x10, 0x8000003F);
    fake::set(Q, 0x14, 0xEBECEDEE);  // Q3..Q0 = 235, 236, 237, 238
    fake::set(Q, 0x18, 0x0000F0E5);  // Q5, Q4 = 240, 229
    fake::set(Q, 0x1C, 0xC0FFEE11);
    fake::set(Q, 0x24, 0x00000001);
    // The status test expects this word to decode as ratio 4, one shared core and 256 seed bits.
    fake::set(Q, 0x58, 0x00000214);
    // The two counters of a source sit side by side, 8 bytes from source to source. Source 5 gets
    // 5 filtered of 20 queried, which is 25 percent, while source 0 gets 0 of 0 and so has no
    // percentage.
    for (uint32_t i = 0; i < 6; i++) {
        fake::set(Q, 0x28 + 8 * i, i);      // filtered
        fake::set(Q, 0x2C + 8 * i, 4 * i);  // queried: 0 for source 0
    }
    // The top byte tells the FPGA family and with it the place of the temperature registers: 0xDA
    // goes with MON 0x400, 0xD7 with MON 0x200. Changing it here means moving the three MON values
    // below.
    fake::set(SYS, 0x30, 0xDA010203);
    // The current reading; 0x480 below holds the maximum and 0x490 the minimum.
    fake::set(MON, 0x400, 0x00009C40);
    fake::set(MON, 0x480, 0x0000A000);
    fake::set(MON, 0x490, 0x00009800);
    fake::set(GUARD, 0x0, 0x5A544744);
}

TEST_F(Json, EveryReportReadsTheCardAsItsTextDoes)
{
    const std::vector<std::vector<std::string>> commands = {
        {"status"},
        {"version"},
        {"rate"},
        {"ready"},
        {"ddr"},
        {"temp"},
        {"temperature", "-v"},
        {"throughput", "1"},
    };
    for (const auto &cmd : commands) {
        // Text and JSON then run on the same setup with no reset between them, so a difference in
        // trace, status or error text comes from the output mode and not from the card.
        fake::reset();
        healthy_card();
        fake::set(SYS, 0x14, 0x3);         // both cores fitted...
        fake::set(SYS, 0x18, 0xE9000102);  // ...and reporting
        fake::set(SYS, 0x24, 0xE9000102);
        // The low half counts unmapped accesses and the high half those without response, so this
        // is 2 + 1 = 3 bad accesses.
        fake::set(GUARD, 0x4, 0x00010002);  // bad accesses counted
        CliRun text = run_cli(cmd);
        JsonRun json = run_json(cmd);
        // The traces keep the order of events, so a JSON report that reads a register twice, skips
        // one or sleeps at another point fails here even if its values are right.
        EXPECT_EQ(json.run.trace({"map", "mode", "rd", "wr", "sleep"}),
                  text.trace({"map", "mode", "rd", "wr", "sleep"}))
            << cmd[0];
        EXPECT_EQ(json.run.status, text.status) << cmd[0];
        EXPECT_EQ(json.run.err, text.err) << cmd[0];
        // "temp" is a short form; the document carries the full command name, so a reader has one
        // spelling to match.
        EXPECT_EQ(json.doc["command"].GetString(), cmd[0] == "temp" ? "temperature" : cmd[0]);
        EXPECT_STREQ(json.doc["device"].GetString(), "/dev/zt-olk0");
        // The format comes first, so a reader can check it before anything.
        ASSERT_TRUE(json.doc.IsObject());
        // RapidJSON keeps members in the order they were parsed, so MemberBegin really is the
        // first one in the output.
        EXPECT_STREQ(json.doc.MemberBegin()->name.GetString(), "json_format_version");
        EXPECT_EQ(json.doc["json_format_version"].GetUint(), 1u);
    }
}

TEST_F(Json, StatusValuesFromTheirRegisters)
{
    healthy_card();
    SysfsFolder sys;
    // This is 2^64 - 1. Passed through a double it would come back as 18446744073709551616, so the
    // test shows that the count stays a 64-bit integer from sysfs to the document.
    sys.put("zt-olk0", "entropy_bytes", "18446744073709551615\n");  // beyond 2^53
    // The value holds a real escape byte and a trailing newline. The document is expected to give
    // the byte as the four printable characters \x1b and to drop the newline, so a terminal
    // showing it does not change colour.
    sys.put("zt-olk0", "entropy_backend", "kav\x1b[31m\n");
    fake::set_sysfs_root(sys.root);
    JsonRun j = run_json({"status"});
    EXPECT_EQ(j.run.status, 0);
    // Rate levels come lowest byte first: 0xEBECEDEE gives source 0 the value 0xEE = 238. Source 4
    // at 229 is below the rate limit and source 5 at 240 is above it. With no bad access counted,
    // last_addr is null rather than 0, which could be taken for an address.
    expect_fields(j.doc, {
                             {"/hw_version", uint64_t{0x00020005}},
                             {"/temperature_c", centi(sysmon_degc(0x9C40, true))},
                             {"/temperature_min_c", centi(sysmon_degc(0x9800, true))},
                             {"/temperature_max_c", centi(sysmon_degc(0xA000, true))},
                             {"/ctrl", uint64_t{0x1B}},
                             {"/num_sources", uint64_t{6}},
                             {"/status_bits", uint64_t{0x8000003F}},
                             {"/ready", true},
                             {"/ddr_write_ptr_words", uint64_t{0x00400000}},
                             {"/ddr_write_ptr_mib", uint64_t{16}},
                             {"/host_read_bytes", uint64_t{18446744073709551615u}},
                             {"/host_backend", std::string("kav\\x1b[31m")},
                             {"/host_lock", uint64_t{1}},
                             {"/checksum", uint64_t{0xC0FFEE11}},
                             {"/bus_guard/present", true},
                             {"/bus_guard/bad_accesses", uint64_t{0}},
                             {"/bus_guard/last_addr", nullptr},
                             {"/drbg_info", uint64_t{0x214}},
                             {"/drbg/ratio", uint64_t{4}},
                             {"/drbg/shared_cores", uint64_t{1}},
                             {"/drbg/seed_bits", uint64_t{256}},
                             {"/sources/0/rate_level", uint64_t{238}},
                             {"/sources/0/filtered_pct", nullptr},  // nothing queried
                             {"/sources/4/rate_level", uint64_t{229}},
                             {"/sources/4/at_rate", false},
                             {"/sources/5/at_rate", true},
                             {"/sources/5/filtered_blocks", uint64_t{5}},
                             {"/sources/5/queried_blocks", uint64_t{20}},
                             {"/sources/5/filtered_pct", 25.0},
                         });
    // The array follows num_sources here: six entries, not the eight the registers have room for.
    EXPECT_EQ(j.doc["sources"].Size(), 6u);
}

// The names of a flags array, comma-separated; "null" for null.
std::string flag_names(const rapidjson::Value &v)
{
    // Null and an empty array must stay apart: null means there was nothing to decode and gives
    // "null", while a word with no bit set gives an empty string.
    if (v.IsNull())
        return "null";
    std::string out;
    for (const auto &f : v.GetArray())
        out += std::string(out.empty() ? "" : ",") + f.GetString();
    return out;
}

// CTRL and STATUS decoded beside their words, in the status document, the
// control commands' and the ready query's.
TEST_F(Json, CtrlAndStatusAlsoAsFlagNames)
{
    // A set bit without a name appears as bitN, lowest first. 0xC0000024 has bits 2, 5, 30 and 31,
    // hence module_reset, bit5, debug_zero, debug. In the last row CTRL is still decoded from all
    // ones, while STATUS of all ones becomes null.
    struct {
        uint32_t ctrl;
        const char *ctrl_flags;
        uint32_t status;
        const char *status_flags;
    } const cases[] = {
        {0x0000001B, "enable,start,drbg,filter", 0x8000003F, "bit0,bit1,bit2,bit3,bit4,bit5,ready"},
        {0x00000000, "", 0x00000000, ""},
        {0xC0000024, "module_reset,bit5,debug_zero,debug", 0x40000001, "bit0,bit30"},
        // All ones from STATUS: no card answered, nothing to decode.
        {0xFFFFFFFF,
         "enable,start,module_reset,drbg,filter,bit5,bit6,bit7,bit8,bit9,bit10,bit11,bit12,bit13,"
         "bit14,bit15,bit16,bit17,bit18,bit19,bit20,bit21,bit22,bit23,bit24,bit25,bit26,bit27,"
         "bit28,bit29,debug_zero,debug",
         0xFFFFFFFF, "null"},
    };
    for (const auto &c : cases) {
        fake::reset();
        fake::set(Q, 0x00, c.ctrl);
        fake::set(Q, 0x10, c.status);
        SCOPED_TRACE(testing::Message() << std::hex << c.ctrl << " " << c.status);
        JsonRun status = run_json({"status"});
        EXPECT_EQ(flag_names(status.doc["ctrl_flags"]), c.ctrl_flags);
        EXPECT_EQ(flag_names(status.doc["status_flags"]), c.status_flags);
        JsonRun ready = run_json({"ready"});
        EXPECT_EQ(flag_names(ready.doc["status_flags"]), c.status_flags);
    }
    // A read-modify-write gives the word it left, decoded.
    fake::reset();
    // 0x18 is drbg and filter. Enabling must add bit 0 and keep those two, leaving 0x19; a plain
    // write of the enable bit would lose them and fail the check below.
    fake::set(Q, 0x00, 0x18);
    JsonRun enable = run_json({"enable"});
    EXPECT_EQ(flag_names(enable.doc["ctrl_flags"]), "enable,drbg,filter");
}

TEST_F(Json, StatusNullsWhereTheCardGivesNothing)
{
    // All ones is what reads give when no card answers. The raw words are still reported as read,
    // but values derived from them have to turn into null or false where they would mean nothing.
    fake::fill(Q, 0xFFFFFFFF);
    fake::fill(SYS, 0xFFFFFFFF);
    fake::fill(MON, 0xFFFFFFFF);
    fake::fill(GUARD, 0xFFFFFFFF);
    fake::set(Q, 0x58, 0xFFFFFFF0);  // DRBG ratio 0
    JsonRun j = run_json({"status"});
    // The top two bits of the write pointer do not count towards the MiB figure: 0x3FFFFFFF words
    // are 4 bytes short of 4096 MiB, rounded down to 4095. The filtered and queried counters are
    // equal, so their share is 100 percent.
    expect_fields(j.doc, {
                             {"/temperature_c", nullptr},
                             {"/temperature_min_c", nullptr},
                             {"/temperature_max_c", nullptr},
                             {"/num_sources", uint64_t{0xFFFFFFFF}},
                             {"/ready", false},  // all ones is no readiness
                             {"/ddr_write_ptr_mib", uint64_t{4095}},
                             {"/host_read_bytes", nullptr},
                             {"/host_backend", nullptr},
                             {"/bus_guard/present", false},
                             {"/bus_guard/unmapped", nullptr},
                             {"/bus_guard/no_response", nullptr},
                             {"/drbg", nullptr},
                             {"/sources/7/filtered_pct", 100.0},
                         });
    // The source count reads 0xFFFFFFFF, yet the array stops at 8, the number of sources the rate
    // registers have bytes for.
    EXPECT_EQ(j.doc["sources"].Size(), 8u);
}

TEST_F(Json, GuardWithBadAccesses)
{
    fake::set(GUARD, 0x0, 0x5A544744);
    // Low half 1 unmapped, high half 2 without response, 3 in total. The next register shows that
    // the upper bits of the address word are dropped: 0xABC30004 is reported as 0x30004.
    fake::set(GUARD, 0x4, 0x00020001);
    fake::set(GUARD, 0x8, 0xABC30004);
    JsonRun j = run_json({"version"});
    expect_fields(j.doc, {{"/bus_guard/bad_accesses", uint64_t{3}},
                          {"/bus_guard/unmapped", uint64_t{1}},
                          {"/bus_guard/no_response", uint64_t{2}},
                          {"/bus_guard/last_addr", uint64_t{0x30004}}});
}

TEST_F(Json, VersionValuesFromTheirRegisters)
{
    fake::set(SYS, 0x30, 0xDA020001);
    // Four characters to a word, the first in the top byte. The second word continues the name and
    // its padding spaces are cut, which gives "ZK25A1".
    fake::set(SYS, 0x34, 0x5A4B3235);  // "ZK25"
    fake::set(SYS, 0x38, 0x41312020);  // "A1  "
    fake::set(SYS, 0x04, 0x1A2B3C4D);
    // Date and time hold decimal digits in hex places: 0x20250314 is 2025-03-14 and 0x00093015 is
    // 09:30:15. The document gives the date word as it is and also the joined UTC time.
    fake::set(SYS, 0x08, 0x20250314);
    fake::set(SYS, 0x0C, 0x00093015);
    fake::set(SYS, 0x10, 3);
    // Bits 0 and 1 say that a core is fitted; bit 9 marks the second one as trapped.
    fake::set(SYS, 0x14, 0x203);  // both fitted, the second trapped
    fake::set(SYS, 0x18, 0xE9000102);
    // The top bit marks a dirty tree and the other 28 bits are seven digits of the commit, so
    // 0x8ABCDEF1 gives "abcdef1" with git_dirty true.
    fake::set(SYS, 0x1C, 0x8ABCDEF1);
    // The heartbeat is sampled twice. It moves from 100 to 160, so the core counts as alive, and
    // the later sample is the one reported.
    fake::seq(SYS, 0x20, {100, 160});
    // This word lacks the 0xE9 lead of a reporting core. Its firmware version and heartbeat become
    // null, but the raw word is kept as firmware_id.
    fake::set(SYS, 0x24, 0x12345678);  // not reporting
    // The identifier comes lowest word first, with its state in 0x48: bit 31 says it is valid and
    // 0x60 is its width of 96 bits. It is printed at full width, 24 hex digits, leading zeros
    // included.
    fake::set(SYS, 0x3C, 0x89ABCDEF);
    fake::set(SYS, 0x40, 0x01234567);
    fake::set(SYS, 0x44, 0x00C0FFEE);
    fake::set(SYS, 0x48, 0x80000060);
    JsonRun j = run_json({"version"});
    expect_fields(j.doc, {
                             {"/design_version", std::string("0xda020001")},
                             {"/variant", std::string("ZK25A1")},
                             {"/variant_hi", uint64_t{0x5A4B3235}},
                             {"/bitstream_commit", std::string("1a2b3c4d")},
                             {"/bitstream_dirty", true},
                             {"/build_date", uint64_t{0x20250314}},
                             {"/built_utc", std::string("2025-03-14T09:30:15Z")},
                             {"/release_build", true},
                             {"/bus_guard/present", false},
                             {"/dna_state", std::string("ok")},
                             {"/dna_width_bits", uint64_t{96}},
                             {"/dna", std::string("0x00c0ffee0123456789abcdef")},
                             {"/core_flags", uint64_t{0x203}},
                             {"/softcores/0/name", std::string("BRU")},
                             {"/softcores/0/state", std::string("alive")},
                             {"/softcores/0/fw_major", uint64_t{1}},
                             {"/softcores/0/fw_minor", uint64_t{2}},
                             {"/softcores/0/git_commit", std::string("abcdef1")},
                             {"/softcores/0/git_dirty", true},
                             {"/softcores/0/heartbeat", uint64_t{160}},
                             {"/softcores/1/state", std::string("not_reporting")},
                             {"/softcores/1/trapped", true},
                             {"/softcores/1/firmware_id", std::string("0x12345678")},
                             {"/softcores/1/fw_major", nullptr},
                             {"/softcores/1/heartbeat", nullptr},
                         });
}

TEST_F(Json, VersionDnaAndBuildTimeForms)
{
    // The width decides how many bits and digits are kept. At 57 bits, 25 bits of the second word
    // count, so 0xFF234567 gives 0x1234567 and 15 digits in all. At 5 bits, 0xEF becomes 0x0f. A
    // width of 0x61 = 97 exceeds the three words and is taken as not reported, as is a missing bit
    // 31.
    struct {
        uint32_t status, w0, w1, w2;
        const char *state;
        Want width, dna;
    } const cases[] = {
        {0x00000060, 1, 2, 3, "not_reported", nullptr, nullptr},
        {0x80000061, 1, 2, 3, "not_reported", nullptr, nullptr},
        {0x80000039, 0, 0, 0, "all_zero", uint64_t{57}, nullptr},
        // 57 bits: the value itself, not the text's left-aligned form.
        {0x80000039, 0x89ABCDEF, 0xFF234567, 0, "ok", uint64_t{57},
         std::string("0x1234567"
                     "89abcdef")},
        {0x80000001, 0xAB, 0, 0, "ok", uint64_t{1}, std::string("0x1")},
        {0x80000005, 0xEF, 0, 0, "ok", uint64_t{5}, std::string("0x0f")},
        {0x80000040, 0x89ABCDEF, 0x01234567, 0xFEDCBA98, "ok", uint64_t{64},
         std::string("0x0123456789abcdef")},
    };
    for (const auto &c : cases) {
        fake::reset();
        fake::set(SYS, 0x48, c.status);
        fake::set(SYS, 0x3C, c.w0);
        fake::set(SYS, 0x40, c.w1);
        fake::set(SYS, 0x44, c.w2);
        fake::set(SYS, 0x08, 0x20251399);  // month 13: no valid date
        JsonRun j = run_json({"version"});
        SCOPED_TRACE(testing::Message() << std::hex << c.status << " " << c.w0);
        // The variant is null because its two registers were not set after the reset.
        expect_fields(j.doc, {{"/dna_status", uint64_t{c.status}},
                              {"/dna_state", std::string(c.state)},
                              {"/dna_width_bits", c.width},
                              {"/dna", c.dna},
                              {"/built_utc", nullptr},
                              {"/variant", nullptr}});
    }
}

TEST_F(Json, TemperatureWithAndWithoutDump)
{
    fake::set(SYS, 0x30, 0xD7000042);
    // The 0xD7 tag selects the window at 0x200, and sysmon_degc takes false for this family: the
    // same raw 0x9C40 converts by another formula than on UltraScale+.
    fake::set(MON, 0x200, 0x9C40);
    fake::set(MON, 0x280, 0xA000);
    fake::set(MON, 0x290, 0x9800);
    fake::set(MON, 0x204, 0x1234);  // CFG1 (0x41): sequencer mode 1
    fake::set(MON, 0x105, 0x0);
    JsonRun plain = run_json({"temp"});
    expect_fields(plain.doc, {{"/temperature_c", centi(sysmon_degc(0x9C40, false))},
                              {"/temperature_max_c", centi(sysmon_degc(0xA000, false))},
                              {"/sysmon", nullptr}});
    JsonRun v = run_json({"temperature", "--verbose"});
    // Register offsets are the window base plus 4 times the DRP address: 0x200 + 4 * 0x41 = 0x304
    // for entry 6.
    expect_fields(v.doc, {{"/sysmon/design_version", std::string("0xd7000042")},
                          {"/sysmon/family_tag", uint64_t{0xD7}},
                          {"/sysmon/family", std::string("7series")},
                          {"/sysmon/drp_window", uint64_t{0x200}},
                          {"/sysmon/registers/0/name", std::string("TEMP")},
                          {"/sysmon/registers/0/raw", uint64_t{0x9C40}},
                          {"/sysmon/registers/6/drp", uint64_t{0x41}},
                          {"/sysmon/registers/6/offset", uint64_t{0x304}},
                          {"/sysmon/sequencer_mode", uint64_t{0}},
                          {"/sysmon/other_window_offset", uint64_t{0x400}}});
    EXPECT_EQ(v.doc["sysmon"]["registers"].Size(), 10u);

    // No temperature: nulls, the text's failure lines and status.
    fake::reset();
    // The 0x12 tag set next belongs to no known family and the sensor reads all ones, so neither
    // the tag nor the readings give a window to use. The register list is then empty, not null.
    fake::fill(MON, 0xFFFFFFFF);
    fake::set(SYS, 0x30, 0x12000000);
    CliRun text = run_cli({"temp", "-v"});
    JsonRun none = run_json({"temp", "-v"});
    EXPECT_EQ(none.run.status, 1);
    EXPECT_EQ(none.run.err, text.err);
    expect_fields(none.doc, {{"/temperature_c", nullptr},
                             {"/sysmon/family", nullptr},
                             {"/sysmon/drp_window", nullptr},
                             {"/sysmon/sequencer_mode", nullptr}});
    EXPECT_EQ(none.doc["sysmon"]["registers"].Size(), 0u);
}

TEST_F(Json, ShortReports)
{
    // Twelve sources are reported as read, but the array ends at eight, as there are only eight
    // rate bytes.
    fake::set(Q, 0x08, 12);
    // Sources 0 and 1 get 0xE6 = 230 and 0xE5 = 229, the two sides of the limit: 230 is at rate,
    // 229 is not.
    fake::set(Q, 0x14, 0xFF00E5E6);
    fake::set(Q, 0x18, 0xF0E76407);
    JsonRun rate = run_json({"rate"});
    expect_fields(rate.doc, {{"/num_sources", uint64_t{12}},
                             {"/sources/0/rate_level", uint64_t{230}},
                             {"/sources/0/at_rate", true},
                             {"/sources/1/at_rate", false},
                             {"/sources/7/rate_level", uint64_t{240}}});
    EXPECT_EQ(rate.doc["sources"].Size(), 8u);

    // The second row sets every bit except ready, the third sets ready together with all others.
    // The third must not pass as ready: all ones means no answer, and the exit status is 1 as for
    // a card that is not ready.
    struct {
        uint32_t status;
        bool answering, ready;
        int exit;
    } const ready_cases[] = {
        {0x80000000, true, true, 0},
        {0x7FFFFFFF, true, false, 1},
        {0xFFFFFFFF, false, false, 1},
    };
    for (const auto &c : ready_cases) {
        fake::set(Q, 0x10, c.status);
        CliRun text = run_cli({"ready"});
        JsonRun j = run_json({"ready"});
        EXPECT_EQ(j.run.status, c.exit);
        EXPECT_EQ(j.run.err, text.err);
        expect_fields(j.doc, {{"/status_bits", uint64_t{c.status}},
                              {"/answering", c.answering},
                              {"/ready", c.ready}});
    }

    // Bit 30 is set on top of 0x40000 words. The word field keeps it, while the MiB figure drops
    // it: 0x40000 * 4 bytes is 1 MiB.
    fake::set(Q, 0x0C, 0x40040000);
    JsonRun ddr = run_json({"ddr"});
    expect_fields(ddr.doc, {{"/ddr_write_ptr_words", uint64_t{0x40040000}},
                            {"/ddr_write_ptr_mib", uint64_t{1}}});
}

TEST_F(Json, ThroughputFromPointerAndClock)
{
    // The buffer is 0x3000000 words long. From 0x2FFFFF0 to its end are 0x10 words, plus 0x10
    // after the wrap: 32 words or 128 bytes. A plain subtraction of start from end would go
    // negative.
    fake::seq(Q, 0x0C, {0x2FFFFF0, 0x10});  // one pass over the end: 0x20 words
    JsonRun j = run_json({"throughput", "0.5"});
    expect_fields(j.doc, {{"/window_s", 0.5},
                          {"/elapsed_s", 0.5},
                          {"/ddr_write_ptr_start_words", uint64_t{0x2FFFFF0}},
                          {"/ddr_write_ptr_end_words", uint64_t{0x10}},
                          {"/generated_bytes", uint64_t{128}},
                          {"/output_rate_mb_s", 128 / 0.5 / 1e6},
                          {"/output_rate_mbit_s", 8 * (128 / 0.5 / 1e6)}});

    // No time between the samples: no rate, null rather than a non-number.
    fake::reset();
    // The clock now stands still during the sleep, so elapsed time is 0 and dividing by it would
    // give NaN or infinity, which JSON cannot hold. This has to follow the reset above.
    fake::sleep_advances(false);
    JsonRun still = run_json({"throughput"});
    expect_fields(still.doc, {{"/elapsed_s", 0.0}, {"/output_rate_mb_s", nullptr}});
}

// A dev folder with node files for list; the fake maps any of them.
struct DevFolder : SysfsFolder {
    void node(const std::string &name) const
    {
        // Opening the stream creates the file, and the temporary closes it at the end of the
        // statement, so the empty node exists before the command looks through the folder.
        std::ofstream(root + "/" + name, std::ios::binary) << "";
    }
};

TEST_F(Json, ListEveryNodeInNumericOrder)
{
    DevFolder dev;
    // Sorted as text, zt-olk10 would come before zt-olk2. The last three names must be left out: a
    // leading zero, a letter in place of the number, and another name altogether.
    for (const char *n : {"zt-olk10", "zt-olk2", "zt-olk0", "zt-olk01", "zt-olkx", "other"})
        dev.node(n);
    fake::set_dev_dir(dev.root);
    fake::fail_map(dev.root + "/zt-olk2", "open " + dev.root + "/zt-olk2: Permission denied");
    // Each card answers with its own variant; zt-olk10 is not ready.
    fake::fn(SYS, 0x34,
             [] { return fake::mapped_node().ends_with("10") ? 0x54454E00u : 0x5A45524Fu; });
    fake::fn(Q, 0x10, [] { return fake::mapped_node().ends_with("10") ? 0u : 0x80000000u; });
    // Valid, with a width of 8 bits, so the DNA is the low byte of the next register, 0xA5.
    fake::set(SYS, 0x48, 0x80000008);
    fake::set(SYS, 0x3C, 0xA5);
    fake::set(SYS, 0x30, 0xDA000000);
    fake::set(MON, 0x400, 0x9C40);

    CliRun text = run_cli({"list"});
    // One node that does not map is reported in its own line of the list; it changes neither the
    // exit status nor standard error.
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out, "0   " + dev.root +
                            "/zt-olk0  maps  variant ZERO  DNA a5  ready      30.6 C\n" + "2   " +
                            dev.root + "/zt-olk2  does not map (open " + dev.root +
                            "/zt-olk2: Permission denied)\n" + "10  " + dev.root +
                            "/zt-olk10  maps  variant TEN  DNA a5  not ready  30.6 C\n");
    // Each node mapped read-only, read, released; the selected node is never
    // mapped for the command.
    std::string t = text.trace({"map", "mode", "unmap", "rd"});
    EXPECT_TRUE(t.starts_with("map " + dev.root +
                              "/zt-olk0\nmode ro\nrd SYS:0x34 -> 0x5a45524f\n"
                              "rd SYS:0x38 -> 0x00000000\nrd SYS:0x48 -> "
                              "0x80000008\nrd SYS:0x3c -> 0x000000a5\n"))
        << t;
    // The design version is read before the sensor because its family tag decides which MON window
    // to read.
    EXPECT_NE(t.find("rd Q:0x10 -> 0x80000000\nrd SYS:0x30 -> 0xda000000\nrd MON:0x400"),
              std::string::npos)
        << t;
    // A card is released before the next one is mapped, and a failed map is followed directly by
    // the next node, with no unmap for it.
    EXPECT_NE(t.find("unmap " + dev.root + "/zt-olk0\nmap failed " + dev.root + "/zt-olk2\nmap " +
                     dev.root + "/zt-olk10\n"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("/dev/zt-olk0"), std::string::npos) << t;

    JsonRun j = run_json({"list"});
    EXPECT_EQ(j.run.status, 0);
    ASSERT_TRUE(j.doc["cards"].IsArray());
    // An ASSERT, since the pointers below go into entries 0 to 2 and mean nothing if the count is
    // wrong.
    ASSERT_EQ(j.doc["cards"].Size(), 3u);
    // A card that does not map has ready null, not false: its state is unknown, unlike that of
    // zt-olk10, which answered that it is not ready.
    expect_fields(j.doc, {{"/json_format_version", uint64_t{1}},
                          {"/command", std::string("list")},
                          {"/cards/0/index", uint64_t{0}},
                          {"/cards/0/maps", true},
                          {"/cards/0/error", nullptr},
                          {"/cards/0/variant", std::string("ZERO")},
                          {"/cards/0/dna", std::string("0xa5")},
                          {"/cards/0/ready", true},
                          {"/cards/0/temperature_c", centi(sysmon_degc(0x9C40, true))},
                          {"/cards/1/index", uint64_t{2}},
                          {"/cards/1/maps", false},
                          {"/cards/1/error", "open " + dev.root + "/zt-olk2: Permission denied"},
                          {"/cards/1/variant", nullptr},
                          {"/cards/1/ready", nullptr},
                          {"/cards/1/temperature_c", nullptr},
                          {"/cards/2/index", uint64_t{10}},
                          {"/cards/2/ready", false}});

    // -D narrows to one card, also one outside the folder (no index then).
    std::string lone = dev.root + "/elsewhere";
    // The name carries no card number, so the index is null in JSON and a dash in the text.
    dev.node("elsewhere");
    JsonRun one = run_json({"list", "-D", lone});
    ASSERT_EQ(one.doc["cards"].Size(), 1u);
    expect_fields(one.doc, {{"/cards/0/index", nullptr}, {"/cards/0/device", lone}});
    // Here -D stands before the command, above it came after; both places must work.
    CliRun narrowed = run_cli({"-D", lone, "list"});
    EXPECT_TRUE(narrowed.out.starts_with("-   " + lone + "  maps  variant ZERO")) << narrowed.out;
}

TEST_F(Json, ListWithoutCards)
{
    DevFolder dev;
    dev.node("zt-olk3");
    fake::set_dev_dir(dev.root);
    // A bare number after -D becomes /dev/zt-olk5, while the hint lists what is found in the
    // folder set for the test.
    CliRun missing = run_cli({"list", "-D", "5"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "no card at /dev/zt-olk5\nhint: cards present: " + dev.root + "/zt-olk3\n");
    JsonRun j = run_json({"list", "-D", "5"});
    EXPECT_EQ(j.run.status, 1);
    // The whole line is compared: even a failed list prints a complete document, with an empty
    // array and a newline, so a reader has something to parse.
    EXPECT_EQ(j.run.out, R"({"json_format_version":1,"command":"list","cards":[]})"
                         "\n");
    EXPECT_EQ(j.run.err, missing.err);

    fake::set_dev_dir(dev.root + "/none");
    CliRun none = run_cli({"list"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "no card found: no " + dev.root +
                            "/none/zt-olk<N> node is present\n"
                            "hint: is the zt_olk driver loaded? -D selects a node by path\n");
    // The folder is still the missing one, yet only the argument error appears, so arguments are
    // checked before cards are looked for.
    CliRun args = run_cli({"list", "extra"});
    EXPECT_EQ(args.status, 1);
    EXPECT_EQ(args.err, "list: takes no arguments (narrow it with -D)\n");
}

// The helpers the control commands and the monitor write with: a sample's
// time and a register write, into a memory stream.
TEST(JsonHelpers, TimeAndWriteEntry)
{
    // open_memstream fills in both variables; they are reliable after a flush or close, and the
    // buffer is then the caller's to free. Hence the order below: fclose, copy into doc, free.
    char *text = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&text, &len);
    json_set_output(mem);
    JsonWriter &w = json_begin();
    w.StartObject();
    w.Key("time");
    json_utc_now(w);
    w.Key("writes");
    w.StartArray();
    json_write_entry(w, "qrng_mask", 0x04, 63);
    w.EndArray();
    w.EndObject();
    json_end();
    // The output is a setting that outlasts this test, so it goes back to stdout before the stream
    // closes; a later document would otherwise be written to a closed stream.
    json_set_output(stdout);
    fclose(mem);
    std::string doc(text, len);
    free(text);
    // The time changes from run to run, so its shape is matched: UTC with milliseconds, seconds up
    // to 69 by pattern, which lets a leap second through. The offset and value are plain decimal
    // numbers, and the newline comes from json_end.
    EXPECT_TRUE(std::regex_match(
        doc,
        std::regex(
            R"(\{"time":"20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\.[0-9]{3}Z",)"
            R"("writes":\[\{"register":"qrng_mask","offset":4,"value":63\}\]\}\n)")))
        << doc;
}

// Every report on three cards (healthy, all ones, blank), and list, through
// the schema in one validator run.
TEST_F(Json, EveryDocumentPassesTheSchema)
{
    if (!jsoncheck::have_jsonschema())
        GTEST_SKIP() << "needs python3-jsonschema";
    DevFolder dev;
    dev.node("zt-olk0");
    dev.node("zt-olk1");
    const std::vector<std::vector<std::string>> commands = {
        {"status"},     {"version"},         {"rate"}, {"ready"}, {"ddr"}, {"temp"},
        {"temp", "-v"}, {"throughput", "1"}, {"list"},
    };
    std::string docs;
    // Card 0 is healthy, card 1 reads all ones, and card 2 has no branch below because it stays as
    // the reset leaves it.
    for (int card = 0; card < 3; card++) {
        for (const auto &cmd : commands) {
            fake::reset();
            if (card == 0) {
                healthy_card();
                fake::set(SYS, 0x14, 0x3);
                fake::set(SYS, 0x18, 0xE9000102);
                fake::set(SYS, 0x48, 0x80000039);
                fake::set(SYS, 0x3C, 0x12345);
                fake::set(GUARD, 0x4, 0x00010002);
            } else if (card == 1) {
                for (fake::Win w : {Q, SYS, MON, GUARD})
                    fake::fill(w, 0xFFFFFFFF);
            }
            // A card that reads all ones gives no throughput document: the
            // command fails with one line on standard error.
            if (card == 1 && cmd[0] == "throughput")
                continue;
            fake::set_dev_dir(dev.root);
            // With one node that does not map, the list documents also take the schema through an
            // entry with an error text and null values.
            fake::fail_map(dev.root + "/zt-olk1", "open: denied");
            // Each document ends in a newline, so they can be joined and checked together instead
            // of starting the validator for each one.
            docs += run_json(cmd).run.out;
        }
    }
    EXPECT_EQ(jsoncheck::schema_errors(docs), "") << docs;
}

}  // namespace
