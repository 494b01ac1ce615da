// Delivery of audit entries: the journal's native protocol through
// libsystemd, syslog(3) where no journal listens.
#include "audit.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <syslog.h>
// The entry says where it comes from in its own fields, not in CODE_FILE.
#define SD_JOURNAL_SUPPRESS_LOCATION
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
    // libsystemd drops an entry silently when the socket is missing; the
    // audit trail must not, so a missing journal means syslog.
    struct stat st {};
    int rc = -ENOENT;
    if (stat("/run/systemd/journal/socket", &st) == 0 && S_ISSOCK(st.st_mode))
        rc = sd_journal_sendv(iov.data(), int(iov.size()));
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
