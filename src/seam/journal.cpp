// Delivery of audit entries: the journal's native protocol on its datagram
// socket, a syslog line on /dev/log where no journal listens. Every send is
// bounded in time: a log that has stopped reading costs a run a few seconds
// at most, never a hang, and the run says on standard error that its entry
// was lost.
#include "../audit/audit.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char *journal_socket = "/run/systemd/journal/socket";
constexpr const char *syslog_socket = "/dev/log";
// How long a log that does not take the entry is waited for, in all.
constexpr int send_wait_ms = 2000;

int64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A socket of the given type connected to path without ever blocking, or -1
// with errno set.
int connect_unix(const char *path, int type)
{
    int s = socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        int e = errno;
        close(s);
        errno = e;
        return -1;
    }
    return s;
}

// Sends m (at most one iovec) on the non-blocking socket s, waiting while
// the reader's queue is full until deadline (monotonic ms). 0, or the errno
// of the failure (ETIMEDOUT once the deadline passed).
int send_bounded(int s, msghdr m, int64_t deadline)
{
    iovec rest{};
    if (m.msg_iovlen == 1) {
        rest = m.msg_iov[0];
        m.msg_iov = &rest;
    }
    for (;;) {
        ssize_t n = sendmsg(s, &m, MSG_NOSIGNAL);
        // A stream socket may take part of it; the rest follows.
        if (n >= 0 && m.msg_iovlen == 1 && size_t(n) < rest.iov_len) {
            rest.iov_base = static_cast<char *>(rest.iov_base) + n;
            rest.iov_len -= size_t(n);
            m.msg_control = nullptr;
            m.msg_controllen = 0;
            continue;
        }
        if (n >= 0)
            return 0;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return errno;
        int64_t left = deadline - now_ms();
        if (left <= 0)
            return ETIMEDOUT;
        pollfd p{s, POLLOUT, 0};
        if (poll(&p, 1, int(left)) < 0 && errno != EINTR)
            return errno;
    }
}

// The entry in the native protocol: KEY=value lines; a value holding a
// newline as KEY, a newline, its length in 64 bits little-endian, the bytes
// and a newline.
std::string native(const AuditEntry &e)
{
    std::string d;
    for (const auto &[k, v] : e.fields) {
        d += k;
        if (v.find('\n') == std::string::npos) {
            d += '=';
            d += v;
        } else {
            d += '\n';
            uint64_t n = v.size();
            for (int i = 0; i < 8; i++)
                d += char((n >> (8 * i)) & 0xFF);
            d += v;
        }
        d += '\n';
    }
    return d;
}

// An entry too large for one datagram goes as a sealed memory file, as the
// journal takes it.
int send_as_file(int s, const std::string &d, int64_t deadline)
{
    int fd = memfd_create("zt-kav-audit", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return errno;
    int err = 0;
    if (write(fd, d.data(), d.size()) != ssize_t(d.size()) ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        err = errno != 0 ? errno : EIO;
    if (err == 0) {
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int))]{};
        msghdr m{};
        m.msg_control = cbuf;
        m.msg_controllen = sizeof cbuf;
        cmsghdr *c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(c), &fd, sizeof fd);
        err = send_bounded(s, m, deadline);
    }
    close(fd);
    return err;
}

// 0 when the journal took the entry, else the errno why not (ENOENT or
// ECONNREFUSED: no journal listens here).
int to_journal(const AuditEntry &e, int64_t deadline)
{
    int s = connect_unix(journal_socket, SOCK_DGRAM);
    if (s < 0)
        return errno;
    std::string d = native(e);
    iovec iov{d.data(), d.size()};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    int err = send_bounded(s, m, deadline);
    if (err == EMSGSIZE || err == ENOBUFS)
        err = send_as_file(s, d, deadline);
    close(s);
    return err;
}

// The MESSAGE as one syslog line, "<PRI>Mmm dd hh:mm:ss zt-kav[PID]: ..."
// (facility auth); 0 when sent, else the errno why not.
int to_syslog(const AuditEntry &e, int64_t deadline)
{
    int type = SOCK_DGRAM;
    int s = connect_unix(syslog_socket, type);
    if (s < 0 && errno == EPROTOTYPE) {
        type = SOCK_STREAM;
        s = connect_unix(syslog_socket, type);
    }
    if (s < 0)
        return errno;
    char stamp[32] = "";
    // clock_gettime, not time(): the tool binds no symbol that only this
    // rare path needs, whose resolver every start would fault in.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    if (localtime_r(&now.tv_sec, &local) != nullptr)
        strftime(stamp, sizeof stamp, "%b %e %T", &local);
    constexpr int log_auth = 4 << 3;
    // Appended, not "<" + string&&: GCC 12 warns of an overlapping copy
    // there in a Release build.
    std::string line = "<";
    line += std::to_string(log_auth | e.priority);
    line += ">";
    line += stamp;
    line += " zt-kav[";
    line += std::to_string(getpid());
    line += "]: ";
    line += e.message();
    // A stream reader tells lines apart by their terminating NUL.
    if (type == SOCK_STREAM)
        line += '\0';
    iovec iov{line.data(), line.size()};
    msghdr m{};
    m.msg_iov = &iov;
    m.msg_iovlen = 1;
    int err = send_bounded(s, m, deadline);
    close(s);
    return err;
}

bool absent(int err) { return err == ENOENT || err == ECONNREFUSED || err == ENOTDIR; }

// "took nothing for 2 s", or the system's reason.
std::string reason(int err)
{
    if (err == ETIMEDOUT)
        return "took nothing for " + std::to_string(send_wait_ms / 1000) + " s";
    return std::string("failed: ") + strerror(err);
}

}  // namespace

Delivery audit_deliver(const AuditEntry &e, std::string &why)
{
    int64_t deadline = now_ms() + send_wait_ms;
    int jerr = to_journal(e, deadline);
    if (jerr == 0)
        return Delivery::logged;
    // A journal that stopped reading would take no syslog line either (it
    // reads both), and the wait is spent.
    if (jerr == ETIMEDOUT) {
        why = "the journal " + reason(jerr);
        return Delivery::lost;
    }
    int serr = to_syslog(e, deadline);
    if (serr == 0) {
        if (absent(jerr))
            return Delivery::logged;
        why = strerror(jerr);
        return Delivery::rerouted;
    }
    if (absent(jerr) && absent(serr))
        return Delivery::no_log;
    why = "syslog " + reason(serr);
    if (!absent(jerr))
        why = "the journal " + reason(jerr) + ", " + why;
    return Delivery::lost;
}
