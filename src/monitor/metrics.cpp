#include "monitor/metrics.h"

#include "sensor/registers.h"

#include <cmath>
#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

namespace {

std::string text(const QString& s)
{
    return s.toStdString();
}

} // namespace

// What one station's figures have counted so far, so that counters only ever grow.
struct Metrics::Station {
    prometheus::Labels labels;
    prometheus::Gauge* up = nullptr;
    // Made with the first reading, so that no value stands before one came.
    prometheus::Gauge* lux = nullptr;
    prometheus::Gauge* registers[RegisterCount] = {};
    prometheus::Gauge* last = nullptr;
    prometheus::Counter* requests = nullptr;
    prometheus::Counter* replies = nullptr;
    prometheus::Counter* noReplies = nullptr;
    prometheus::Counter* rejected[4] = {}; // bad CRC, foreign, too short, exception
    prometheus::Histogram* response = nullptr;
    StationFigures counted;
};

Metrics::Metrics(const QString& port)
    : port_(port), registry_(std::make_shared<prometheus::Registry>())
{
    lux_ = &prometheus::BuildGauge()
                .Name("qh74t20_illuminance_lux")
                .Help("Illuminance, scaled by the sensor's decimal point")
                .Register(*registry_);
    register_ = &prometheus::BuildGauge()
                     .Name("qh74t20_register")
                     .Help("A holding register of the sensor as last read, the offset signed")
                     .Register(*registry_);
    last_ = &prometheus::BuildGauge()
                 .Name("qh74t20_last_reading_timestamp_seconds")
                 .Help("When the station was last read, in seconds since the epoch")
                 .Register(*registry_);
    requests_ = &prometheus::BuildCounter()
                     .Name("qh74t20_requests_total")
                     .Help("Frames sent to the station, retries included")
                     .Register(*registry_);
    replies_ = &prometheus::BuildCounter()
                    .Name("qh74t20_replies_total")
                    .Help("Whole replies from the station")
                    .Register(*registry_);
    noReplies_ = &prometheus::BuildCounter()
                      .Name("qh74t20_no_replies_total")
                      .Help("Requests the station did not answer")
                      .Register(*registry_);
    rejected_ = &prometheus::BuildCounter()
                     .Name("qh74t20_rejected_replies_total")
                     .Help("Replies rejected: bad CRC, another station or function, too "
                           "short, or a Modbus exception")
                     .Register(*registry_);
    response_ = &prometheus::BuildHistogram()
                     .Name("qh74t20_response_seconds")
                     .Help("From a request handed to the port to its reply")
                     .Register(*registry_);
    up_ = &prometheus::BuildGauge()
               .Name("qh74t20_up")
               .Help("1 while the station answers, 0 once it has missed three requests in a "
                     "row or has never answered")
               .Register(*registry_);
    logLost_ = &prometheus::BuildCounter()
                    .Name("qh74t20_log_lines_lost_total")
                    .Help("Readings the CSV log could not take")
                    .Register(*registry_)
                    .Add({{"port", text(port_)}});
    lineUp_ = &prometheus::BuildGauge()
                   .Name("qh74t20_line_up")
                   .Help("1 while the line is open, 0 while it is away and opened again")
                   .Register(*registry_)
                   .Add({{"port", text(port_)}});
    lineUp_->Set(1);
    served_ = &prometheus::BuildCounter()
                   .Name("qh74t20_served_requests_total")
                   .Help("Modbus TCP requests of other masters answered, by how: reply, cached "
                         "(the cache's hits), exception, no_reply, line_away, busy, refused")
                   .Register(*registry_);
    servedWait_ = &prometheus::BuildHistogram()
                       .Name("qh74t20_served_wait_seconds")
                       .Help("Time a served request waited for the line")
                       .Register(*registry_)
                       .Add({{"port", text(port_)}},
                            prometheus::Histogram::BucketBoundaries{0.005, 0.01, 0.02, 0.05, 0.1,
                                                                    0.2, 0.5, 1, 2});
    reopened_ = &prometheus::BuildCounter()
                     .Name("qh74t20_line_reopened_total")
                     .Help("Times the line was opened again after it failed")
                     .Register(*registry_)
                     .Add({{"port", text(port_)}});
}

Metrics::~Metrics() = default;

QByteArray Metrics::exposition() const
{
    return QByteArray::fromStdString(prometheus::TextSerializer().Serialize(registry_->Collect()));
}

Metrics::Station& Metrics::station(int n)
{
    std::shared_ptr<Station>& s = stations_[n];
    if (s)
        return *s;
    s = std::make_shared<Station>();
    const prometheus::Labels labels{{"port", text(port_)}, {"station", std::to_string(n)}};
    s->labels = labels;
    s->up = &up_->Add(labels);
    s->requests = &requests_->Add(labels);
    s->replies = &replies_->Add(labels);
    s->noReplies = &noReplies_->Add(labels);
    const ReplyClass reasons[] = {ReplyClass::BadCrc, ReplyClass::Foreign, ReplyClass::TooShort,
                                  ReplyClass::Exception};
    for (int i = 0; i < 4; ++i) {
        prometheus::Labels why = labels;
        why["reason"] = replyClassKey(reasons[i]);
        s->rejected[i] = &rejected_->Add(why);
    }
    s->response = &response_->Add(labels, prometheus::Histogram::BucketBoundaries{
                                              0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2});
    return *s;
}

void Metrics::reading(const Reading& r, double ms)
{
    Station& s = station(r.station);
    if (!s.last) {
        s.last = &last_->Add(s.labels);
        s.lux = &lux_->Add(s.labels);
    }
    if (r.start == 0 && !r.registers.isEmpty())
        s.lux->Set(r.lux ? r.lux->value() : std::nan(""));
    for (qsizetype j = 0; j < r.registers.size(); ++j) {
        const int reg = int(r.start + j);
        if (reg >= RegisterCount)
            continue;
        if (!s.registers[reg]) {
            prometheus::Labels named = s.labels;
            named["register"] = registerKey(reg);
            s.registers[reg] = &register_->Add(named);
        }
        s.registers[reg]->Set(registerValue(reg, r.registers[j]));
    }
    s.last->Set(r.time.toMSecsSinceEpoch() / 1000.0);
    s.response->Observe(ms / 1000);
}

void Metrics::figures(int n, const StationFigures& f)
{
    Station& s = station(n);
    StationFigures& c = s.counted;
    s.requests->Increment(double(f.requests - c.requests));
    s.replies->Increment(double(f.replies - c.replies));
    s.noReplies->Increment(double(f.noReply - c.noReply));
    s.rejected[0]->Increment(double(f.badCrc - c.badCrc));
    s.rejected[1]->Increment(double(f.foreign - c.foreign));
    s.rejected[2]->Increment(double(f.tooShort - c.tooShort));
    s.rejected[3]->Increment(double(f.exception - c.exception));
    c.requests = f.requests;
    static_cast<ReplyCounts&>(c) = f;
    s.up->Set(f.answering() ? 1 : 0);
    // A station away has no illuminance now; its last one is in the last reading's time.
    if (s.lux && !f.answering())
        s.lux->Set(std::nan(""));
}

void Metrics::lineOpen(bool open)
{
    lineUp_->Set(open ? 1 : 0);
}

void Metrics::served(const char* outcome)
{
    served_->Add({{"port", text(port_)}, {"outcome", outcome}}).Increment();
}

void Metrics::servedWait(double ms)
{
    servedWait_->Observe(ms / 1000);
}

void Metrics::lineReopened()
{
    reopened_->Increment();
}

void Metrics::forget(int station)
{
    const auto it = stations_.find(station);
    if (it == stations_.end())
        return;
    Station& s = **it;
    up_->Remove(s.up);
    if (s.lux) {
        lux_->Remove(s.lux);
        last_->Remove(s.last);
    }
    for (prometheus::Gauge* reg : s.registers)
        if (reg)
            register_->Remove(reg);
    requests_->Remove(s.requests);
    replies_->Remove(s.replies);
    noReplies_->Remove(s.noReplies);
    for (prometheus::Counter* c : s.rejected)
        rejected_->Remove(c);
    response_->Remove(s.response);
    stations_.erase(it);
}

void Metrics::logLinesLost(qint64 total)
{
    logLost_->Increment(double(total - logLostCounted_));
    logLostCounted_ = total;
}
