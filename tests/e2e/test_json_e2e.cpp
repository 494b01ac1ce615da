// -j / --json of the built tool on simulated cards and BAR files: every
// document passes the schema (docs/zt-kav.schema.json, checked by
// validate_json.py with python3-jsonschema), exit status and standard error
// are those of the text run, and list covers every node present.
#include "host.h"
#include "proc.h"
#include "schema_check.h"

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

constexpr uint32_t Q = 0x30000;
constexpr uint32_t SYS = 0x50000;

using e2e::have_jsonschema;
using e2e::schema_complaints;

std::string sim_card(const std::string &dir, const std::string &name,
                     std::vector<std::string> options)
{
    std::string path = dir + "/" + name;
    options.insert(options.begin(), {"--static", "--running"});
    options.push_back(path);
    ProcRun r = run_bin(zt_kav_sim_bin(), options);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

TEST(JsonE2e, EveryReportPassesTheSchemaWithTheTextRunsStatusAndErrors)
{
    if (!have_jsonschema())
        GTEST_SKIP() << "needs python3-jsonschema";
    std::string dir = temp_dir();
    struct {
        std::string name;
        std::vector<std::string> options;
    } const cards[] = {
        {"healthy", {}},
        {"seven_series_57bit_dna",
         {"--family", "7series", "--dna-width", "57", "--guard", "3,2,0x30004"}},
        {"no_sysmon_no_dna_no_cores",
         {"--family", "none", "--dna-width", "0", "--core0", "absent", "--core1", "trapped",
          "--guard", "absent", "--sources", "8"}},
    };
    // (command words, $defs entry)
    const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
        {{"status"}, "status"},
        {{"version"}, "version"},
        {{"rate"}, "rate"},
        {{"ready"}, "ready"},
        {{"ddr"}, "ddr"},
        {{"temp"}, "temperature"},
        {{"temperature", "-v"}, "temperature"},
        {{"throughput", "0.05"}, "throughput"},
    };
    std::string all;
    for (const auto &c : cards) {
        std::string node = sim_card(dir, c.name, c.options);
        for (const auto &[words, def] : commands) {
            std::vector<std::string> text_args{"-D", node};
            text_args.insert(text_args.end(), words.begin(), words.end());
            // The switch anywhere: first, and after the command's arguments.
            for (bool first : {true, false}) {
                std::vector<std::string> json_args = text_args;
                if (first)
                    json_args.insert(json_args.begin(), "-j");
                else
                    json_args.emplace_back("--json");
                ProcRun text = run_bin(zt_kav_bin(), text_args);
                ProcRun json = run_bin(zt_kav_bin(), json_args);
                SCOPED_TRACE(c.name + ": " + words[0] + (first ? " -j first" : " --json last"));
                EXPECT_EQ(json.status, text.status);
                EXPECT_EQ(json.err, text.err);
                ASSERT_FALSE(json.out.empty()) << json.err << " status " << json.status;
                EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 1) << json.out;
                // The command word of the document says which shape it has.
                // Every document opens with its format, then its command.
                EXPECT_TRUE(
                    json.out.starts_with("{\"json_format_version\":1,\"command\":\"" + def + "\""))
                    << json.out;
                all += json.out;
            }
        }
    }
    // One validator run for every document, to keep the test quick.
    EXPECT_EQ(schema_complaints(all), "") << all;
}

TEST(JsonE2e, NotAnsweringCardKeepsStatusAndHint)
{
    if (!have_jsonschema())
        GTEST_SKIP() << "needs python3-jsonschema";
    BarFile bar(temp_dir() + "/ones");
    for (uint32_t win : {0x00000u, 0x18000u, 0x30000u, 0x50000u})
        bar.fill(win, 0x1000, 0xFFFFFFFF);
    std::string all;
    for (const char *cmd : {"ready", "temp", "status", "version"}) {
        ProcRun text = run_bin(zt_kav_bin(), {"-D", bar.path(), cmd});
        ProcRun json = run_bin(zt_kav_bin(), {"-D", bar.path(), "-j", cmd});
        EXPECT_EQ(json.status, text.status) << cmd;
        EXPECT_EQ(json.err, text.err) << cmd;
        all += json.out;
    }
    EXPECT_EQ(schema_complaints(all), "") << all;
    ProcRun ready = run_bin(zt_kav_bin(), {"-D", bar.path(), "-j", "ready"});
    EXPECT_EQ(ready.status, 1);
    EXPECT_NE(ready.out.find("\"answering\":false"), std::string::npos) << ready.out;
}

// A variant of escape sequences and bytes that are no UTF-8 still gives a
// valid JSON string, and the same escaped text as the text report.
TEST(JsonE2e, HostileVariantBytes)
{
    if (!have_jsonschema())
        GTEST_SKIP() << "needs python3-jsonschema";
    BarFile bar(temp_dir() + "/hostile");
    bar.set(SYS, 0x34, 0x1B5B324A);  // ESC [ 2 J
    bar.set(SYS, 0x38, 0x9BFF2200);  // CSI, 0xFF, '"'
    ProcRun json = run_bin(zt_kav_bin(), {"-D", bar.path(), "version", "-j"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(schema_complaints(json.out, "version"), "") << json.out;
    EXPECT_NE(json.out.find(R"("variant":"\\x1b[2J\\x9b\\xff\"")"), std::string::npos) << json.out;
    ProcRun list = run_bin(zt_kav_bin(), {"-D", bar.path(), "list", "-j"});
    EXPECT_EQ(schema_complaints(list.out, "list"), "") << list.out;
}

// The tool's own version: a line of text, or with -j (before or after) a
// document of its own; no card is needed.
TEST(JsonE2e, ToolVersionIsADocument)
{
    ProcRun text = run_bin(zt_kav_bin(), {"--version"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out, "zt-kav " ZT_KAV_VERSION "\n");
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-j", "--version"},
                                                 std::vector<std::string>{"--version", "--json"}}) {
        ProcRun json = run_bin(zt_kav_bin(), args);
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.err, "");
        EXPECT_EQ(json.out, R"({"json_format_version":1,"command":"--version","program":"zt-kav",)"
                            R"("version":")" ZT_KAV_VERSION "\"}\n");
        if (have_jsonschema()) {
            EXPECT_EQ(schema_complaints(json.out, "tool_version"), "") << json.out;
        }
    }
}

// The list tests run in a private mount namespace whose /dev is an empty
// tmpfs; they skip where namespaces cannot be made.
TEST(ListE2e, SeveralCardsInNumericOrderOneThatDoesNotMap)
{
    if (!have_jsonschema())
        GTEST_SKIP() << "needs python3-jsonschema";
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    sim_card(dir, "a", {"--variant", "CARD-A", "--dna", "0123456789abcdef01234567"});
    sim_card(dir, "b", {"--variant", "CARD-B", "--family", "none", "--dna-width", "0"});
    {
        BarFile stopped(dir + "/c");
        stopped.set(Q, 0x10, 0x7FFFFFFF);
    }
    {
        BarFile small(dir + "/small", 4096);
    }
    std::string tool = zt_kav_bin();
    std::string script = "cp " + dir + "/a /dev/zt-olk0 && cp " + dir + "/b /dev/zt-olk10 && cp " +
                         dir + "/c /dev/zt-olk2 && cp " + dir + "/small /dev/zt-olk3 && " +
                         "touch /dev/zt-olk01 /dev/zt-olkx /dev/other && " + tool +
                         " list; echo \"status $?\"; " + tool + " -j list; " + tool +
                         " list -D 2; " + tool + " -D 7 list";
    ProcRun r = e2e::in_private_dev(script);
    if (e2e::unshare_failed(r))
        GTEST_SKIP() << r.err;
    std::vector<std::string> out = lines_of(r.out);
    ASSERT_EQ(out.size(), 7u) << r.out << r.err;
    EXPECT_EQ(out[0].rfind("0   /dev/zt-olk0  maps  variant CARD-A  DNA 0123456789abcdef01234567  "
                           "ready      ",
                           0),
              0u)
        << out[0];
    EXPECT_TRUE(out[0].ends_with(" C")) << out[0];
    EXPECT_EQ(out[1], "2   /dev/zt-olk2  maps  variant (unset)  DNA not reported  not ready  "
                      "temperature n/a");
    EXPECT_EQ(out[2], "3   /dev/zt-olk3  does not map (mmap /dev/zt-olk3: file is 4096 bytes, "
                      "smaller than the 524288-byte register window)");
    EXPECT_EQ(out[3].rfind("10  /dev/zt-olk10  maps  variant CARD-B  DNA not reported  ready  ", 0),
              0u)
        << out[3];
    EXPECT_TRUE(out[3].ends_with("temperature n/a")) << out[3];
    EXPECT_EQ(out[4], "status 0");
    EXPECT_EQ(schema_complaints(out[5], "list"), "") << out[5];
    EXPECT_NE(out[5].find(R"({"index":3,"device":"/dev/zt-olk3","maps":false,"error":"mmap)"),
              std::string::npos)
        << out[5];
    EXPECT_EQ(out[6], out[1]) << "-D narrows the list to one card";
    EXPECT_EQ(r.err, "no card at /dev/zt-olk7\n"
                     "hint: cards present: /dev/zt-olk0, /dev/zt-olk2, /dev/zt-olk3, "
                     "/dev/zt-olk10\n");
    EXPECT_EQ(r.status, 1) << "the last run names a board that does not exist";
}

TEST(ListE2e, NoCardAtAll)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string tool = zt_kav_bin();
    ProcRun r = e2e::in_private_dev(tool + " list; echo \"status $?\"; " + tool +
                                    " -j list; echo \"status $?\"; " + tool + " -D 1 list");
    if (e2e::unshare_failed(r))
        GTEST_SKIP() << r.err;
    EXPECT_EQ(r.out, "status 1\n"
                     R"({"json_format_version":1,"command":"list","cards":[]})"
                     "\nstatus 1\n");
    EXPECT_EQ(r.err, "no card found: no /dev/zt-olk<N> node is present\n"
                     "hint: is the zt_olk driver loaded? -D selects a node by path\n"
                     "no card found: no /dev/zt-olk<N> node is present\n"
                     "hint: is the zt_olk driver loaded? -D selects a node by path\n"
                     "no card at /dev/zt-olk1\n"
                     "hint: no /dev/zt-olk<N> node is present\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
