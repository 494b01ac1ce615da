// The driver's sysfs attributes and the SI byte formatter.
#include "../src/card/card.h"
#include "../src/report/report.h"
#include "fake_card.h"
#include "sysfs_folder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class Sysfs : public ::testing::Test {
  protected:
    void SetUp() override
    {
        fake::reset();
        fake::set_sysfs_root(sys.root);
    }

    SysfsFolder sys;
};

TEST_F(Sysfs, DirectoryIsTheLastComponentOfTheNodePath)
{
    // The symbolic link is not resolved: its own name is kept.
    ASSERT_EQ(symlink("zt-olk0", (sys.root + "/qrng").c_str()), 0);
    const std::string long_name(300, 'n');
    const std::string long_node = "/dev/" + long_name;
    const std::string qrng_link = sys.root + "/qrng";
    struct {
        const char *node;
        std::string dir;
    } const cases[] = {
        {"/dev/zt-olk0", sys.root + "/zt-olk0"},
        {"zt-olk3", sys.root + "/zt-olk3"},
        {"/dev/", sys.root + "/"},
        {qrng_link.c_str(), sys.root + "/qrng"},
        {"/a/b/c/zt-olk12", sys.root + "/zt-olk12"},
        // Kept whole however long: a cut name could be another node's.
        {long_node.c_str(), sys.root + "/" + long_name},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sysfs_dir(c.node), c.dir) << c.node;

    // The reader finds a node's attributes under the same name; a name too
    // long to be a file name has none, and never those of the name cut short.
    sys.put("zt-olk3", "entropy_bytes", "3\n");
    sys.put(long_name.substr(0, 255), "entropy_bytes", "5\n");
    uint64_t v = 0;
    EXPECT_TRUE(SysfsAttrs("/a/b/zt-olk3").u64("entropy_bytes", v));
    EXPECT_EQ(v, 3u);
    EXPECT_FALSE(SysfsAttrs(long_node).u64("entropy_bytes", v));
    EXPECT_FALSE(SysfsAttrs("/dev/" + long_name.substr(0, 256)).u64("entropy_bytes", v));
    EXPECT_TRUE(SysfsAttrs("/dev/" + long_name.substr(0, 255)).u64("entropy_bytes", v));
    EXPECT_EQ(v, 5u);
}

TEST_F(Sysfs, U64ReadsOneLeadingNumber)
{
    struct {
        std::string text;
        bool ok;
        uint64_t value;
    } const cases[] = {
        {"12345\n", true, 12345},
        {"  42 word\n", true, 42},
        {"\n\t 7", true, 7},
        {"0\n", true, 0},
        {"18446744073709551615\n", true, UINT64_MAX},
        {"+9\n", true, 9},
        {"letters\n", false, 0},
        {"", false, 0},
        {"\n", false, 0},
        // Not a byte count: a negative number, or one past 64 bits, is
        // refused rather than wrapped or clamped.
        {"-5\n", false, 0},
        {"18446744073709551616\n", false, 0},
        // Digits that fill the whole read are not known to end there.
        {std::string(50, ' ') + "12345678901234", false, 0},
        {std::string(40, ' ') + "12345678901234\n", true, 12345678901234},
    };
    SysfsAttrs attrs("/dev/zt-olk0");
    for (const auto &c : cases) {
        sys.put("zt-olk0", "entropy_bytes", c.text);
        uint64_t v = 0xABAB;
        EXPECT_EQ(attrs.u64("entropy_bytes", v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 0xABAB) << c.text;
    }

    uint64_t v = 0xABAB;
    EXPECT_FALSE(attrs.u64("missing", v));
    EXPECT_EQ(v, 0xABABu);
    // A node path ending in '/' names the root itself, which holds no
    // attributes.
    EXPECT_FALSE(SysfsAttrs("/dev/").u64("entropy_bytes", v));
    // Read afresh on every call.
    sys.put("zt-olk0", "entropy_bytes", "1\n");
    ASSERT_TRUE(attrs.u64("entropy_bytes", v));
    sys.put("zt-olk0", "entropy_bytes", "2\n");
    ASSERT_TRUE(attrs.u64("entropy_bytes", v));
    EXPECT_EQ(v, 2u);
}

TEST_F(Sysfs, StrReadsTheFirstLineCutToTheBuffer)
{
    const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    struct {
        std::string text;
        bool ok;
        std::string value;
    } const cases[] = {
        {"abcdefghij\n", true, "abcdefghij"},
        {"abcdefghij\nsecond line\n", true, "abcdefghij"},
        {"no newline", true, "no newline"},
        {"\n", true, ""},
        {"\nsecond\n", true, ""},
        {forty + "\n", true, forty.substr(0, 31)},
        {forty.substr(0, 31) + "\n", true, forty.substr(0, 31)},
        {"", false, "untouched"},
    };
    SysfsAttrs attrs("/dev/zt-olk1");
    for (const auto &c : cases) {
        sys.put("zt-olk1", "entropy_backend", c.text);
        char buf[40];
        memset(buf, 'Z', sizeof buf);
        strcpy(buf, "untouched");
        EXPECT_EQ(attrs.str("entropy_backend", buf, 32), c.ok) << c.text;
        EXPECT_EQ(std::string(buf), c.value) << c.text;
        EXPECT_EQ(buf[32], 'Z') << "wrote past the 32 bytes given";
    }

    char buf[8] = "keep";
    EXPECT_FALSE(attrs.str("missing", buf, sizeof buf));
    EXPECT_STREQ(buf, "keep");
    sys.put("zt-olk1", "entropy_backend", "abcdefghijk\n");
    EXPECT_TRUE(attrs.str("entropy_backend", buf, 2));
    EXPECT_STREQ(buf, "a");
}

TEST(SiBytes, DecimalUnitsAndTheRoundingThreshold)
{
    const std::pair<uint64_t, std::string> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.00 kB"},
        {999994, "999.99 kB"},
        {999995, "1.00 MB"},
        {123456789, "123.46 MB"},
        {999995000000000ull, "1.00 PB"},
        {1000000000000000000ull, "1000.00 PB"},
        {UINT64_MAX, "18446.74 PB"},
    };
    for (const auto &[n, text] : cases) {
        char buf[32];
        EXPECT_EQ(si_bytes(n, buf, sizeof buf), buf);
        EXPECT_EQ(std::string(buf), text) << n;
    }
    char small[5];
    EXPECT_STREQ(si_bytes(123456789, small, sizeof small), "123.");
    EXPECT_STREQ(si_bytes(123456, small, sizeof small), "123.");
    EXPECT_STREQ(si_bytes(999, small, sizeof small), "999 ");
}

}  // namespace
