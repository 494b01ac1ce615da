// The built tool reading the FPGA temperature from BAR files.
#include "proc.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t MON = 0x18000;
constexpr uint32_t SYS = 0x50000;

TEST(TempE2e, SevenSeriesDesignWithPlausibleWords)
{
    BarFile bar(temp_dir() + "/bar");
    bar.set(SYS, 0x30, 0xD7000001);
    bar.set(MON, 0x200, 0x9C40);  // TEMP
    bar.set(MON, 0x280, 0xA000);  // TEMP_MAX
    bar.set(MON, 0x290, 0x9000);  // TEMP_MIN

    ProcRun r = run_bin(zt_kav_bin(), {"-D", bar.path(), "temp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "FPGA temperature : 34.45 C\n"
                     "Minimum          : 10.34 C (since power-up)\n"
                     "Maximum          : 41.83 C (since power-up)\n");
    EXPECT_EQ(r.err, "");

    ProcRun v = run_bin(zt_kav_bin(), {"temperature", "--verbose", "-D", bar.path()});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("DESIGN_VERSION   : 0xd7000001  (family tag 0xd7)\n"
                          "Family           : 7 series (XADC), DRP window 0x200\n",
                          0),
              0u);
    EXPECT_NE(v.out.find("Other window     : TEMP at 0x400 reads 0x00000000\n\n"
                         "FPGA temperature : 34.45 C\n"),
              std::string::npos)
        << v.out;
    EXPECT_EQ(v.err, "");
}

TEST(TempE2e, AllOnesBarFailsWithHint)
{
    BarFile bar(temp_dir() + "/bar");
    bar.fill(0, 0x80000, 0xFFFFFFFF);

    ProcRun r = run_bin(zt_kav_bin(), {"-D", bar.path(), "temp", "-v"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "DESIGN_VERSION   : 0xffffffff  (family tag 0xff)\n"
                     "Family           : UNKNOWN \xE2\x80\x94 expected 0xda (UltraScale+) or 0xd7 "
                     "(7 series)\n"
                     "\n");
    EXPECT_EQ(r.err,
              "FPGA temperature unavailable: no system monitor in this bitstream, or unknown "
              "device family\n"
              "hint: the whole slave reads all-ones, so nothing is decoding BAR offset 0x18000 "
              "\xE2\x80\x94 check that the\n      bitstream is current.\n"
              "warning: " +
                  bar.path() + " is not answering (DESIGN_VERSION reads 0xffffffff)\n");

    ProcRun bad = run_bin(zt_kav_bin(), {"-D", bar.path(), "temp", "-x"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "temp: unknown option '-x'\n");
}

}  // namespace
