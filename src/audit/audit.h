// Audit trail: every run that writes the card leaves one structured entry in
// the system journal after its writes, whatever the outcome: who changed
// which card, how, and each register write with the value it replaced.
// Runs that only read leave none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What kind of change a run made; each has its own fixed MESSAGE_ID, so
// that journalctl MESSAGE_ID=... finds every change of one kind.
enum class AuditKind : uint8_t {
    init,
    run_state,  // enable, start, stop, modreset
    mask,
    ctrl,
    standby,
    drbg,
    filter,
    zero,
    debug,
    ratio,
    spi,
    apply,
};

// The MESSAGE_ID of a kind: 32 lower-case hexadecimal digits.
const char *audit_message_id(AuditKind kind);

// Remembers the command line as typed (before any option is taken out); argv
// must stay valid until the last entry is sent, as main's does.
void audit_start(int argc, char *const *argv);
// Starts the entry of the card at device (the node's path, recorded with
// links resolved): the command line stays, the writes, description and
// outcome start empty.
void audit_next_card(std::string_view device);
// A register value read from the card: the old value of the next write to
// off. (DRBG_RATIO is told the ratio that DRBG_INFO reports.)
void audit_read(uint32_t off, uint32_t value);
// A write made, in order; its old value is the one last read or written
// there, or unknown.
void audit_wrote(uint32_t off, uint32_t value);
// What the run did, in the words of the message: "drbg off -> on".
void audit_describe(AuditKind kind, std::string what);
// The outcome when it is more than ok/failed ("timeout", "ready").
void audit_outcome(const char *outcome);
// Whether the run wrote anything.
bool audit_wrote_any();
// Whether a write changed what the card held: one whose old value is unknown
// or differs, or an SPI command. A run that only wrote back what was there
// leaves no entry.
bool audit_changed_any();

// One journal entry: the fields in order, MESSAGE first.
struct AuditEntry {
    std::vector<std::pair<std::string, std::string>> fields;
    int priority = 5;  // LOG_NOTICE; LOG_WARNING when an unsafe mode went on
    const std::string &message() const { return fields.front().second; }
};

// The entry for the run so far, ending with exit status status (the
// outcome named by audit_outcome, else ok or failed).
AuditEntry audit_entry(int status);
// Builds the entry and delivers it. A failure to log never fails the run:
// at most one warning line on standard error, which gives the entry's
// message when no log took it (the change on the card stands). Called after
// the writers' lock is released: a slow log never holds up other writers.
void audit_finish(int status);

// ---- Seam: delivery ---------------------------------------------------------
enum class Delivery : uint8_t {
    logged,    // the journal, or where none listens syslog, took the entry
    rerouted,  // the journal refused it (why says how); syslog took it
    lost,      // no log took it (why says why): a log that stopped reading
    no_log,    // the host has neither a journal nor a syslog socket
};
// Sends the entry to the journal (native protocol), or where there is no
// journal, its MESSAGE to syslog; each send waits a bounded time for a log
// whose queue is full. Called with no card lock held.
Delivery audit_deliver(const AuditEntry &e, std::string &why);
