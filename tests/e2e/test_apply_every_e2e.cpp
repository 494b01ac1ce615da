// apply without -D on several cards in a private /dev: each card judged
// against its own section, mended, named in the text, one audit entry per
// card written; -D keeps the one card's output as it was.
#include "host.h"
#include "proc.h"
#include "schema_check.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t Q = 0x30000;

using e2e::unshare_failed;

// Runs script in a private mount namespace over an empty /dev into which
// each card file is bound as the node named beside it; "" for the output
// when no namespace could be had.
ProcRun with_nodes(const std::vector<std::pair<std::string, std::string>> &nodes,
                   const std::string &script)
{
    std::string s;
    for (const auto &[node, file] : nodes)
        s += "touch /dev/" + node + " && mount --bind " + file + " /dev/" + node + " && ";
    return e2e::in_private_dev(s + "{ " + script + " }");
}

TEST(ApplyEveryE2E, EveryCardMendedByItsOwnSection)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    // zt-olk0: debug on against [all]; zt-olk1: debug on and the filter on
    // against its own section; zt-olk10 as desired, and last (order by N).
    BarFile a(dir + "/a"), b(dir + "/b"), c(dir + "/c");
    for (BarFile *f : {&a, &b, &c})
        f->set(Q, 0x58, 0x214);
    a.set(Q, 0x00, 0x8000001B);
    b.set(Q, 0x00, 0x8000001B);
    c.set(Q, 0x00, 0x1B);
    std::string conf = dir + "/desired.conf";
    std::ofstream(conf) << "[all]\ndebug = off\n[zt-olk1]\nfilter = off\n";
    std::string kav = zt_kav_bin() + " --config " + conf;
    std::string journal = dir + "/journal";
    std::string script = kav + " apply --check; echo \"status $?\"; " +  //
                         ZT_JOURNAL_CATCH_BIN + " journal " + journal + " " + kav +
                         " apply; echo \"status $?\"; " +  //
                         kav + " apply --check; echo \"status $?\"; " + kav +
                         " -D 1 apply --check; echo \"status $?\"; " + kav +
                         " -j apply --check; echo \"status $?\";";
    ProcRun r =
        with_nodes({{"zt-olk10", c.path()}, {"zt-olk1", b.path()}, {"zt-olk0", a.path()}}, script);
    if (unshare_failed(r))
        GTEST_SKIP() << r.err;
    std::string check = "zt-olk0: debug: on, desired off\n"
                        "zt-olk0: differs from its desired state\n"
                        "zt-olk1: filter: on, desired off\n"
                        "zt-olk1: debug: on, desired off\n"
                        "zt-olk1: differs from its desired state\n"
                        "zt-olk10: matches its desired state; nothing changed\n"
                        "status 1\n";
    std::string mend = "zt-olk0: debug: on -> off\n"
                       "zt-olk1: filter: on -> off\n"
                       "zt-olk1: debug: on -> off\n"
                       "zt-olk10: matches its desired state; nothing changed\n"
                       "status 0\n";
    std::string after = "zt-olk0: matches its desired state; nothing changed\n"
                        "zt-olk1: matches its desired state; nothing changed\n"
                        "zt-olk10: matches its desired state; nothing changed\n"
                        "status 0\n";
    std::string one = "zt-olk1: matches its desired state; nothing changed\nstatus 0\n";
    std::string doc = "{\"json_format_version\":1,\"command\":\"apply\",\"config\":\"" + conf +
                      "\",\"check\":true,\"changed\":false,\"cards\":["
                      "{\"device\":\"/dev/zt-olk0\",\"changed\":false,\"changes\":[],"
                      "\"not_read_back\":[]},"
                      "{\"device\":\"/dev/zt-olk1\",\"changed\":false,\"changes\":[],"
                      "\"not_read_back\":[]},"
                      "{\"device\":\"/dev/zt-olk10\",\"changed\":false,\"changes\":[],"
                      "\"not_read_back\":[]}]}\n";
    EXPECT_EQ(r.out, check + mend + after + one + doc + "status 0\n") << r.err;
    EXPECT_EQ(a.get(Q, 0x00), 0x1Bu);
    EXPECT_EQ(b.get(Q, 0x00), 0x0Bu);
    EXPECT_EQ(c.get(Q, 0x00), 0x1Bu);
    if (e2e::have_jsonschema()) {
        EXPECT_EQ(e2e::schema_complaints(doc), "");
    }

    // One journal entry per card written, each naming its own card and
    // writes; none for the card already as desired.
    std::string got = read_text(journal);
    size_t entries = 0;
    for (size_t p = got.find("MESSAGE_ID="); p != std::string::npos;
         p = got.find("MESSAGE_ID=", p + 1))
        entries++;
    EXPECT_EQ(entries, 2u) << got;
    EXPECT_NE(got.find("MESSAGE=zt-olk0: apply: debug on -> off by "), std::string::npos) << got;
    EXPECT_NE(got.find("MESSAGE=zt-olk1: apply: filter on -> off, debug on -> off by "),
              std::string::npos)
        << got;
    EXPECT_EQ(got.find("zt-olk10"), std::string::npos) << got;
}

// A --check over cards that differ on one card only still says 1; no card
// at all is one line and status 1, as list says it.
TEST(ApplyEveryE2E, CheckStatusAndNoCard)
{
    if (!e2e::root_with("/usr/bin/unshare"))
        GTEST_SKIP() << "needs root and unshare";
    std::string dir = temp_dir();
    BarFile a(dir + "/a"), b(dir + "/b");
    a.set(Q, 0x00, 0x1B);
    b.set(Q, 0x00, 0x8000001B);
    std::string conf = dir + "/desired.conf";
    std::ofstream(conf) << "[all]\ndebug = off\n";
    std::string kav = zt_kav_bin() + " --config " + conf;
    ProcRun r = with_nodes({{"zt-olk0", a.path()}, {"zt-olk3", b.path()}},
                           kav + " apply --check >/dev/null; echo \"status $?\"; " + kav +
                               " -D 0 apply --check >/dev/null; echo \"status $?\";");
    if (unshare_failed(r))
        GTEST_SKIP() << r.err;
    EXPECT_EQ(r.out, "status 1\nstatus 0\n") << r.err;
    EXPECT_EQ(b.get(Q, 0x00), 0x8000001Bu) << "--check wrote nothing";

    r = with_nodes({}, kav + " apply; echo \"status $?\"; " + kav +
                           " -j apply --check; echo \"status $?\";");
    EXPECT_EQ(r.out, "status 1\nstatus 1\n");
    const std::string none = "no card found: no /dev/zt-olk<N> node is present\n"
                             "hint: is the zt_olk driver loaded? -D selects a node by path\n";
    EXPECT_EQ(r.err, none + none);
}

}  // namespace
