// The card value, node enumeration and the helpers built on the accessors.
// Linked into both the tool and the tests.
#include "card.h"

#include "../text/text.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <utility>

namespace {

constexpr std::string_view NODE_PREFIX = "zt-olk";

// N of a node named zt-olk<N> (decimal, no leading zero but for 0 itself).
bool node_index(std::string_view name, uint32_t &n)
{
    if (!name.starts_with(NODE_PREFIX))
        return false;
    std::string_view digits = name.substr(NODE_PREFIX.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0'))
        return false;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, 10);
    return ec == std::errc() && end == digits.data() + digits.size();
}

}  // namespace

[[gnu::hot]] Card::Card(std::string node, void *base, int fd, CardMode mode)
    : node_(std::move(node)), base_(base), fd_(fd), mode_(mode)
{
    auto *b = static_cast<volatile uint8_t *>(base);
    qrng_ = reinterpret_cast<volatile uint32_t *>(b + WIN_QRNG);
    sysinfo_ = reinterpret_cast<volatile uint32_t *>(b + WIN_SYSINFO);
    sysmon_ = reinterpret_cast<volatile uint32_t *>(b + WIN_SYSMON);
    guard_ = reinterpret_cast<volatile uint32_t *>(b);
}

[[gnu::hot]] Card::Card(Card &&o) noexcept
    : node_(std::move(o.node_)), base_(std::exchange(o.base_, nullptr)),
      fd_(std::exchange(o.fd_, -1)), mode_(o.mode_), guard_(o.guard_), sysmon_(o.sysmon_),
      qrng_(o.qrng_), sysinfo_(o.sysinfo_)
{}

Card &Card::operator=(Card &&o) noexcept
{
    if (this != &o) {
        release();
        node_ = std::move(o.node_);
        base_ = std::exchange(o.base_, nullptr);
        fd_ = std::exchange(o.fd_, -1);
        mode_ = o.mode_;
        guard_ = o.guard_;
        sysmon_ = o.sysmon_;
        qrng_ = o.qrng_;
        sysinfo_ = o.sysinfo_;
    }
    return *this;
}

[[gnu::hot]] Card::~Card() { release(); }

void Card::release()
{
    if (base_ != nullptr)
        card_unmap(node_, base_, fd_);
    base_ = nullptr;
    fd_ = -1;
}

std::string_view Card::name() const { return base_name(node_); }

std::string missing_node_hint()
{
    std::vector<std::string> nodes = card_nodes();
    if (nodes.empty())
        return "hint: is the zt_olk driver loaded? -D selects a node by path";
    std::string h = "hint: cards present: ";
    for (size_t i = 0; i < nodes.size(); i++) {
        if (i > 0)
            h += ", ";
        h += printable(nodes[i]);
    }
    return h;
}

void print_open_error(const OpenError &err)
{
    errf("%s\n", err.line.c_str());
    if (!err.hint.empty())
        errf("%s\n", err.hint.c_str());
}

std::vector<std::string> card_nodes()
{
    std::vector<std::pair<uint32_t, std::string>> found;
    DIR *d = opendir(dev_dir());
    if (d != nullptr) {
        while (const dirent *e = readdir(d)) {
            uint32_t n = 0;
            if (node_index(e->d_name, n))
                found.emplace_back(n, std::string(dev_dir()) + "/" + e->d_name);
        }
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (auto &f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

[[gnu::hot]] std::string card_node_of(std::string_view option)
{
    // A value is used whole, never cut: a cut path could name a different
    // node.
    if (all_digits(option))
        return "/dev/zt-olk" + std::string(option);
    return std::string(option);
}

[[gnu::hot]] std::string default_card_node() { return "/dev/zt-olk0"; }

void qrng_write_reg(const Card &c, uint16_t mask, uint16_t addr, uint16_t value)
{
    c.wr(SPI_DATA, (uint32_t(addr) << 16) | value);
    c.wr(SPI_MASK, mask);
}

[[gnu::hot]] uint64_t read_rate_word(const Card &c)
{
    uint64_t hi = c.rd(RATES_HI);
    uint64_t lo = c.rd(RATES_LO);
    return (hi << 32) | lo;
}
