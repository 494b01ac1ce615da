// Where the driver publishes its per-node attributes.
#include "../report/report.h"

[[gnu::hot]] const char *sysfs_root() { return "/sys/class/misc"; }
