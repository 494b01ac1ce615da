// Every report rendered as JSON from registers that come from the input, then
// parsed back: the document must always be valid JSON of the shape and types
// docs/zt-kav.schema.json gives that report. The first byte picks the report;
// the bring-up, a toggle and the monitor's lines (each line a document, the
// summary last) are checked the same way.
#include "fuzz_card.h"

#include "commands/commands.h"
#include "render/json/json.h"
#include "render/json/json_rate.h"
#include "render/json/json_report.h"
#include "render/json/json_temp.h"
#include "rate/rate.h"
#include "report/report.h"
#include "temp/temp.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <rapidjson/document.h>
#include <rapidjson/pointer.h>
#include <string>

namespace {

rapidjson::Document g_schema;

[[noreturn]] void fail(const char *what, const std::string &text)
{
    fprintf(stderr, "fuzz_json: %s\n%s\n", what, text.c_str());
    abort();
}

const rapidjson::Value &deref(const rapidjson::Value &s)
{
    auto ref = s.FindMember("$ref");
    if (ref == s.MemberEnd())
        return s;
    const rapidjson::Value *t = rapidjson::Pointer(ref->value.GetString() + 1).Get(g_schema);
    if (t == nullptr)
        fail("dangling $ref in the schema", ref->value.GetString());
    return deref(*t);
}

bool has_type(const rapidjson::Value &v, const char *t)
{
    if (strcmp(t, "null") == 0)
        return v.IsNull();
    if (strcmp(t, "boolean") == 0)
        return v.IsBool();
    if (strcmp(t, "integer") == 0)
        return v.IsInt64() || v.IsUint64();
    if (strcmp(t, "number") == 0)
        return v.IsNumber();
    if (strcmp(t, "string") == 0)
        return v.IsString();
    if (strcmp(t, "array") == 0)
        return v.IsArray();
    if (strcmp(t, "object") == 0)
        return v.IsObject();
    return false;
}

// The keywords the schema uses, patterns and formats aside.
bool matches(const rapidjson::Value &v, const rapidjson::Value &schema)
{
    const rapidjson::Value &s = deref(schema);
    if (auto t = s.FindMember("type"); t != s.MemberEnd()) {
        bool any = false;
        if (t->value.IsString())
            any = has_type(v, t->value.GetString());
        else
            for (const auto &e : t->value.GetArray())
                any = any || has_type(v, e.GetString());
        if (!any)
            return false;
    }
    if (auto c = s.FindMember("const"); c != s.MemberEnd() && !(v == c->value))
        return false;
    if (auto e = s.FindMember("enum"); e != s.MemberEnd()) {
        bool any = false;
        for (const auto &x : e->value.GetArray())
            any = any || v == x;
        if (!any)
            return false;
    }
    if (auto m = s.FindMember("minimum");
        m != s.MemberEnd() && v.IsNumber() && v.GetDouble() < m->value.GetDouble())
        return false;
    if (auto m = s.FindMember("maximum");
        m != s.MemberEnd() && v.IsNumber() && v.GetDouble() > m->value.GetDouble())
        return false;
    if (auto a = s.FindMember("anyOf"); a != s.MemberEnd()) {
        bool any = false;
        for (const auto &x : a->value.GetArray())
            any = any || matches(v, x);
        if (!any)
            return false;
    }
    if (auto o = s.FindMember("oneOf"); o != s.MemberEnd()) {
        int n = 0;
        for (const auto &x : o->value.GetArray())
            n += matches(v, x) ? 1 : 0;
        if (n != 1)
            return false;
    }
    if (v.IsObject()) {
        if (auto req = s.FindMember("required"); req != s.MemberEnd())
            for (const auto &k : req->value.GetArray())
                if (!v.HasMember(k))
                    return false;
        auto props = s.FindMember("properties");
        for (const auto &m : v.GetObject()) {
            if (props == s.MemberEnd())
                break;
            auto p = props->value.FindMember(m.name);
            if (p == props->value.MemberEnd())
                return false;  // every object of the schema is closed
            if (!matches(m.value, p->value))
                return false;
        }
    }
    if (v.IsArray()) {
        if (auto mx = s.FindMember("maxItems");
            mx != s.MemberEnd() && v.Size() > mx->value.GetUint())
            return false;
        if (auto it = s.FindMember("items"); it != s.MemberEnd())
            for (const auto &e : v.GetArray())
                if (!matches(e, it->value))
                    return false;
    }
    return true;
}

void load_schema()
{
    FILE *f = fopen(ZT_SCHEMA, "rb");
    if (f == nullptr)
        fail("cannot open the schema", ZT_SCHEMA);
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    g_schema.Parse(text.c_str());
    if (g_schema.HasParseError())
        fail("the schema is no JSON", ZT_SCHEMA);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    load_schema();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    unsigned pick = data[0];
    // The monitor gets a few samples before its Ctrl-C.
    fuzz_card_load(data + 1, size - 1, pick % 12 == 11 ? 1 + pick / 12 % 4 : 1);

    char *text = nullptr;
    size_t len = 0;
    FILE *mem = open_memstream(&text, &len);
    json_set_output(mem);
    const char *def = "";
    const char *dev = "/dev/zt-olk0";
    OpenError err;
    std::optional<Card> opened = card_open(dev, CardMode::read_write, err);
    const Card &card = *opened;
    Context ctx;
    ctx.format = Format::json;
    ctx.card = &card;
    // init and the toggles read CTRL first and refuse a card reading all
    // ones: one line on standard error, no document.
    bool refusable = pick % 12 == 9 || pick % 12 == 10;
    bool refused = refusable && fuzz_card_peek() == 0xFFFFFFFFu;
    switch (pick % 12) {
    case 0: json_status(gather_status(card), dev), def = "status"; break;
    case 1: json_version(gather_version(card), dev), def = "version"; break;
    case 2: json_temp(gather_temp(card, false), dev), def = "temperature"; break;
    case 3: json_temp(gather_temp(card, true), dev), def = "temperature"; break;
    case 4: json_rate(gather_rate(card), dev), def = "rate"; break;
    case 5: json_ready(gather_ready(card), dev), def = "ready"; break;
    case 6: json_ddr(gather_ddr(card), dev), def = "ddr"; break;
    case 7:
        json_throughput(gather_throughput(card, 0.01 * (pick / 9)), dev), def = "throughput";
        break;
    case 8: {
        ListReport r;
        r.cards.push_back(gather_list_entry("/dev/zt-olk0"));
        r.cards.push_back(gather_list_entry("/x/\x1b[1m\xff"));
        json_list(r);
        def = "list";
        break;
    }
    case 9: {
        Request req;
        req.value = pick & 0x80 ? 0xFFFFFFFFu : pick & 0x7u;
        req.value2 = 10000;
        ctx.word = "init";
        (void)run_warmup(ctx, req);
        def = "init";
        break;
    }
    case 10: (void)run_filter(ctx, Request{}), def = "toggle"; break;
    case 11: monitor_run(ctx, 0.01, false), def = "monitor"; break;
    }
    json_set_output(stdout);
    fclose(mem);
    std::string doc(text, len);
    free(text);

    if (refused) {
        if (!doc.empty())
            fail("a document from a refused command", doc);
        return 0;
    }
    if (doc.empty() || doc.back() != '\n')
        fail("no whole line", doc);
    bool monitor = strcmp(def, "monitor") == 0;
    if (!monitor && doc.find('\n') != doc.size() - 1)
        fail("not one line", doc);
    for (size_t at = 0; at < doc.size();) {
        size_t end = doc.find('\n', at) + 1;
        std::string line = doc.substr(at, end - at);
        at = end;
        if (monitor)
            def = at == doc.size() ? "monitor_summary" : "monitor_sample";
        rapidjson::Document d;
        d.Parse<rapidjson::kParseValidateEncodingFlag>(line.c_str());
        if (d.HasParseError())
            fail("not valid JSON", line);
        std::string pointer = std::string("/$defs/") + def;
        const rapidjson::Value *shape = rapidjson::Pointer(pointer.c_str()).Get(g_schema);
        if (shape == nullptr || !matches(d, *shape) || !matches(d, g_schema))
            fail("does not match the schema", line);
    }
    return 0;
}
