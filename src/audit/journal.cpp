// Delivery of audit entries: the journal's native protocol through
// libsystemd, syslog(3) where no journal listens.
#include "audit.h"

#include <cerrno>
#include <cstring>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <sys/uio.h>

bool audit_deliver(const AuditEntry &e, std::string &why)
{
    std::vector<std::string> lines;
    lines.reserve(e.fields.size());
    for (const auto &[k, v] : e.fields)
        lines.push_back(k + "=" + v);
    std::vector<iovec> iov;
    for (std::string &l : lines)
        iov.push_back({l.data(), l.size()});
    int rc = sd_journal_sendv(iov.data(), int(iov.size()));
    if (rc >= 0)
        return true;
    // No journal here (no socket, or no one behind it): syslog is the log.
    bool absent = rc == -ENOENT || rc == -ECONNREFUSED || rc == -ENOTDIR;
    if (!absent)
        why = strerror(-rc);
    openlog("zt-kav", LOG_PID, LOG_AUTH);
    syslog(LOG_AUTH | e.priority, "%s", e.message().c_str());
    closelog();
    return absent;
}
