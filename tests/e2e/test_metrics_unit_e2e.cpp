// The metrics service unit as systemd sees it: it verifies, its sandbox
// rates 2.0 or better, and it keeps the sandbox it promises.
#include "proc.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

const std::string src = ZT_SOURCE_DIR;

bool have(const char *tool)
{
    return run_bin("/bin/sh", {"-c", std::string("command -v ") + tool}).status == 0;
}

TEST(MetricsUnit, VerifiesAndRatesSafe)
{
    if (!have("systemd-analyze"))
        GTEST_SKIP() << "systemd-analyze not installed";
    std::string text = read_text(src + "/packaging/systemd/zt-kav-metrics@.service");
    const std::string exec = "ExecStart=/usr/bin/zt-kav -D /dev/%i metrics --textfile "
                             "/var/lib/prometheus/node-exporter/zt-kav-%i.prom";
    ASSERT_NE(text.find(exec), std::string::npos);
    for (const char *line :
         {"DynamicUser=yes\n", "SupplementaryGroups=zt-olk\n", "DeviceAllow=/dev/%i r\n",
          "BindReadOnlyPaths=/dev/%i\n", "ProtectSystem=strict\n",
          "ReadWritePaths=/var/lib/prometheus/node-exporter\n", "BindsTo=dev-%i.device\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    // An instance whose tool is the built binary, as verify checks that the
    // command exists.
    std::string dir = temp_dir();
    text.replace(text.find("/usr/bin/zt-kav"), 15, zt_kav_bin());
    std::string unit = dir + "/zt-kav-metrics@zt-olk0.service";
    std::ofstream(unit) << text;
    ProcRun verify = run_bin("/bin/sh", {"-c", "systemd-analyze verify --man=no " + unit});
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_EQ(verify.err, "");

    // --threshold counts tenths: 20 is an exposure of 2.0.
    ProcRun sec = run_bin("/bin/sh", {"-c", "cd " + dir +
                                                " && systemd-analyze security --offline=true "
                                                "--threshold=20 zt-kav-metrics@zt-olk0.service"});
    EXPECT_EQ(sec.status, 0) << sec.out << sec.err;
    size_t at = sec.out.find("Overall exposure level for zt-kav-metrics@zt-olk0.service: ");
    ASSERT_NE(at, std::string::npos) << sec.out << sec.err;
    double level = strtod(sec.out.c_str() + at + 59, nullptr);
    EXPECT_LE(level, 2.0) << sec.out;
}

}  // namespace
