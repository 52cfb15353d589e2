// The HTTP response parser on any bytes a server may send: no crash, no
// endless loop, no head kept beyond its limit, no body beyond the cap, and
// the same outcome whether the bytes come at once, one by one or cut at
// points the input chooses.
// Input: byte 0 picks the body cap, bytes 1-2 seed the cut points, the rest
// is what the server sends.
#include "platform/HttpResponseParser.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using P = HttpResponseParser;

struct Outcome {
    std::vector<P::Head> heads;
    QByteArray body;
    P::Step last = P::Step::NeedMore;
    P::Error error = P::Error::None;
    bool completedByClose = false;
    bool excess = false;
};

bool sameHead(const P::Head& a, const P::Head& b) {
    return a.version == b.version && a.code == b.code && a.reason == b.reason && a.headers == b.headers &&
           a.framing == b.framing && a.contentLength == b.contentLength && a.keepAlive == b.keepAlive;
}

bool same(const Outcome& a, const Outcome& b) {
    if (a.heads.size() != b.heads.size()) return false;
    for (size_t i = 0; i < a.heads.size(); ++i)
        if (!sameHead(a.heads[i], b.heads[i])) return false;
    return a.body == b.body && a.last == b.last && a.error == b.error &&
           a.completedByClose == b.completedByClose && a.excess == b.excess;
}

// Takes every step the bytes so far allow.
void drain(P& parser, Outcome& out, qint64 limit) {
    for (int guard = 0;; ++guard) {
        if (guard > (1 << 24)) std::abort(); // a step that takes nothing
        QByteArrayView body;
        const P::Step s = parser.next(&body);
        switch (s) {
        case P::Step::Head: {
            const P::Head& h = parser.head();
            if (h.code < 200 || h.code > 999) std::abort();
            qsizetype held = h.version.size() + h.reason.size();
            for (const auto& [name, value] : h.headers)
                held += name.size() + value.size();
            if (held > P::kMaxHead) std::abort();
            if (!out.heads.empty()) std::abort(); // one final head per response
            out.heads.push_back(h);
            break;
        }
        case P::Step::Body:
            if (body.isEmpty() || out.heads.empty()) std::abort();
            out.body.append(body);
            if (out.body.size() > limit || parser.bodyBytes() != out.body.size()) std::abort();
            break;
        case P::Step::NeedMore:
            // What waits for more is at most one line or head short of its limit.
            if (parser.bufferedBytes() > P::kMaxHead + 1) std::abort();
            out.last = s;
            return;
        case P::Step::Complete:
        case P::Step::Failed:
            out.last = s;
            out.error = parser.error();
            if ((s == P::Step::Failed) != (parser.error() != P::Error::None)) std::abort();
            if (parser.next() != s) std::abort(); // an end stays an end
            return;
        }
    }
}

void finish(P& parser, Outcome& out, qint64 limit) {
    out.completedByClose = parser.endOfInput();
    drain(parser, out, limit);
    if (out.completedByClose && out.last != P::Step::Complete) std::abort();
    out.excess = parser.hasExcess();
    if (out.last != P::Step::Complete && out.excess) std::abort();
}

template <typename Cuts> Outcome run(QByteArrayView input, qint64 limit, Cuts nextCut) {
    P parser(limit);
    Outcome out;
    qsizetype at = 0;
    while (at < input.size()) {
        const qsizetype n = std::min<qsizetype>(nextCut(), input.size() - at);
        parser.feed(input.sliced(at, n));
        at += n;
        drain(parser, out, limit);
    }
    finish(parser, out, limit);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Small caps to reach the cut-off, or the client's own.
    const qint64 limit = data[0] < 200 ? qint64{data[0]} * 37 : qint64{8} * 1024 * 1024;
    std::uint32_t state = (std::uint32_t{data[1]} << 8 | data[2]) * 2654435761u + 1;
    const QByteArrayView input(reinterpret_cast<const char*>(data) + 3, static_cast<qsizetype>(size - 3));

    const Outcome whole = run(input, limit, [&] { return input.size(); });
    const Outcome cut = run(input, limit, [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Mostly short reads, now and then a long one.
        return static_cast<qsizetype>(state % 16 == 0 ? state % 70000 + 1 : state % 9 + 1);
    });
    if (!same(whole, cut)) std::abort();
    if (input.size() <= 4096) {
        const Outcome bytewise = run(input, limit, [] { return qsizetype{1}; });
        if (!same(whole, bytewise)) std::abort();
    }
    return 0;
}
