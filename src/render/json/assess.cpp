#include "json_assess.h"

#include "json.h"

namespace {

void figure(JsonWriter &w, const char *key, bool ran, double v)
{
    w.Key(key);
    if (ran)
        json_number(w, v);
    else
        w.Null();
}

void count(JsonWriter &w, const char *key, bool ran, uint64_t v)
{
    w.Key(key);
    if (ran)
        w.Uint64(v);
    else
        w.Null();
}

// The keys every estimate has: its min-entropy and why it did not run.
void outcome(JsonWriter &w, const assess::Outcome &o)
{
    figure(w, "min_entropy", o.ran, o.min_entropy);
    w.Key("not_run");
    if (o.ran)
        w.Null();
    else
        json_composed(w, o.why_not);
}

// The collision and compression estimates' shared tail: the mean, its
// spread and lower bound, and the p the search found (or its bound).
template <class R>
void searched_p(JsonWriter &w, const R &c)
{
    figure(w, "x_bar", c.ran, c.x_bar);
    figure(w, "sigma_hat", c.ran, c.sigma_hat);
    figure(w, "x_bar_prime", c.ran, c.x_bar_prime);
    w.Key("found_p");
    w.Bool(c.found_p);
    figure(w, "p", c.ran, c.p);
}

void estimates(JsonWriter &w, const assess::Track &t)
{
    w.Key("most_common_value");
    w.StartObject();
    outcome(w, t.mcv);
    count(w, "mode_count", t.mcv.ran, t.mcv.mode_count);
    figure(w, "p_hat", t.mcv.ran, t.mcv.p_hat);
    figure(w, "p_u", t.mcv.ran, t.mcv.p_u);
    w.EndObject();

    w.Key("collision");
    if (t.binary) {
        const auto &c = t.collision;
        w.StartObject();
        outcome(w, c);
        count(w, "v", c.ran, c.v);
        count(w, "sum_t", c.ran, c.sum_t);
        searched_p(w, c);
        w.EndObject();
    } else {
        w.Null();
    }

    w.Key("markov");
    if (t.binary) {
        const auto &m = t.markov;
        w.StartObject();
        outcome(w, m);
        figure(w, "p_0", m.ran, m.p0);
        figure(w, "p_1", m.ran, m.p1);
        figure(w, "p_00", m.ran, m.p00);
        figure(w, "p_01", m.ran, m.p01);
        figure(w, "p_10", m.ran, m.p10);
        figure(w, "p_11", m.ran, m.p11);
        figure(w, "p_hat_max", m.ran, m.p_hat_max);
        w.EndObject();
    } else {
        w.Null();
    }

    w.Key("compression");
    if (t.binary) {
        const auto &c = t.compression;
        w.StartObject();
        outcome(w, c);
        searched_p(w, c);
        w.EndObject();
    } else {
        w.Null();
    }

    w.Key("t_tuple");
    w.StartObject();
    outcome(w, t.tuple);
    count(w, "t", t.tuple.ran, t.tuple.t);
    figure(w, "p_hat_max", t.tuple.ran, t.tuple.p_hat_max);
    figure(w, "p_u", t.tuple.ran, t.tuple.p_u);
    w.EndObject();

    w.Key("lrs");
    w.StartObject();
    outcome(w, t.lrs);
    count(w, "u", t.lrs.ran, t.lrs.u);
    count(w, "v", t.lrs.ran, t.lrs.v);
    figure(w, "p_hat", t.lrs.ran, t.lrs.p_hat);
    figure(w, "p_u", t.lrs.ran, t.lrs.p_u);
    w.EndObject();

    const std::pair<const char *, const assess::PredictionResult *> predictors[] = {
        {"multi_mcw", &t.mcw}, {"lag", &t.lag}, {"multi_mmc", &t.mmc}, {"lz78y", &t.lz78y}};
    for (const auto &[key, p] : predictors) {
        w.Key(key);
        w.StartObject();
        outcome(w, *p);
        count(w, "c", p->ran, p->c);
        count(w, "r", p->ran, p->r);
        count(w, "n", p->ran, p->n);
        figure(w, "p_global", p->ran, p->p_global);
        figure(w, "p_global_prime", p->ran, p->p_global_prime);
        // Null when it cannot change the result.
        figure(w, "p_local", p->ran && p->local_used, p->p_local);
        w.EndObject();
    }
}

void track(JsonWriter &w, const char *key, const assess::Track &t, double h)
{
    w.Key(key);
    if (!t.run) {
        w.Null();
        return;
    }
    w.StartObject();
    w.Key("symbols");
    w.Uint64(t.length);
    w.Key("alphabet_size");
    w.Uint(t.k);
    w.Key("min_entropy");
    json_number(w, h);
    w.Key("estimates");
    w.StartObject();
    estimates(w, t);
    w.EndObject();
    w.EndObject();
}

}  // namespace

void json_assess(const assess::Assessment &a, const std::string &source,
                 const assess::Options &options)
{
    JsonWriter &w = json_document_begin();
    w.Key("command");
    w.String("assess");
    w.Key("source");
    json_text(w, source);
    w.Key("samples");
    w.Uint64(a.samples);
    w.Key("bits_per_sample");
    w.Uint(a.bits);
    w.Key("distinct_values");
    w.Uint(a.distinct);
    w.Key("conditioned");
    w.Bool(options.conditioned);
    w.Key("truncated");
    w.Bool(options.truncate);
    track(w, "literal", a.literal, a.h_original);
    track(w, "bitstring", a.bitstring, a.h_bitstring);
    w.Key("h_original");
    if (a.literal.run)
        json_number(w, a.h_original);
    else
        w.Null();
    w.Key("h_bitstring");
    if (a.bitstring.run)
        json_number(w, a.h_bitstring);
    else
        w.Null();
    w.Key("min_entropy_per_sample");
    json_number(w, a.h_assessed);
    w.Key("note");
    if (a.note.empty())
        w.Null();
    else
        json_composed(w, a.note);
    json_document_end();
}
