// The metrics service unit keeps the sandbox it promises: one card's node,
// read-only, bound to that node, writing only the node exporter's folder,
// as root without capabilities; it is restarted when it fails, within a
// limit. (The real-host test runs it under systemd.)
// (systemd-analyze verify and security check every unit in the packaging
// tests.)
#include "proc.h"

#include <gtest/gtest.h>

namespace {

TEST(MetricsUnit, RunsTheServiceModeInItsSandbox)
{
    std::string text =
        read_text(std::string(ZT_SOURCE_DIR) + "/packaging/systemd/zt-kav-metrics@.service");
    for (const char *line : {
             "ExecStart=/usr/bin/zt-kav -D /dev/zt-olk%i metrics --textfile "
             "/var/lib/prometheus/node-exporter/zt-kav-zt-olk%i.prom\n",
             "BindsTo=dev-zt\\x2dolk%i.device\n",
             "After=dev-zt\\x2dolk%i.device zt-kav-init@%i.service\n",
             // Root, to write the node exporter's root-owned folder as it
             // is, but without any capability.
             "User=root\n",
             "CapabilityBoundingSet=\n",
             "NoNewPrivileges=yes\n",
             // A service that ends because it cannot write is restarted,
             // then marked failed.
             "Restart=on-failure\n",
             "StartLimitIntervalSec=10min\n",
             "StartLimitBurst=5\n",
             "DevicePolicy=closed\n",
             "DeviceAllow=/dev/zt-olk%i r\n",
             "ProtectSystem=strict\n",
             "ReadWritePaths=/var/lib/prometheus/node-exporter\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find(" rw\n"), std::string::npos) << "the service only reads its node";
    EXPECT_EQ(text.find("DynamicUser="), std::string::npos)
        << "a dynamic user cannot write the node exporter's folder";
}

}  // namespace
