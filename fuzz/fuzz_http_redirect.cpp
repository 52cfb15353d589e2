// A server's answer through the response parser and the client's redirect
// rule together: whatever the status line and the Location header hold, a
// redirect is followed only to an http or https address with a host, never
// from https down to http, and the rule says why when it refuses.
// Input: byte 0 picks the page the answer is for (http or https, with or
// without a path), the rest is what the server sends.
#include "fuzz/FuzzCheck.h"
#include "platform/HttpCliCall.h"
#include "platform/HttpResponseParser.h"

#include <QUrl>
#include <cstdint>

namespace {

void checkRule(const QUrl& from, QByteArrayView location) {
    QString why;
    const std::optional<QUrl> to = httpCli::redirectTarget(from, location, &why);
    if (!to) {
        FUZZ_CHECK(!why.isEmpty());
        return;
    }
    const QString scheme = to->scheme();
    FUZZ_CHECK(scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    FUZZ_CHECK(!to->host().isEmpty());
    FUZZ_CHECK(httpCli::isFetchable(*to));
    if (from.scheme() == QLatin1String("https")) FUZZ_CHECK(scheme == QLatin1String("https"));
    // The address the client goes on to, written out and read again, is the same.
    const QUrl again = QUrl::fromEncoded(to->toEncoded(), QUrl::StrictMode);
    FUZZ_CHECK(httpCli::isFetchable(again));
    FUZZ_CHECK(again.scheme() == scheme);
    // Deterministic: the same header gives the same address.
    const std::optional<QUrl> twice = httpCli::redirectTarget(from, location, nullptr);
    FUZZ_CHECK(twice && *twice == *to);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const pages[] = {"http://127.0.0.1:8642/tokyo/table/041507tb.htm",
                                        "https://listing.example/xmltv/12.xml", "http://[::1]/",
                                        "https://a.example"};
    const QUrl from{QLatin1String(pages[data[0] % 4])};
    const QByteArrayView input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));

    // The bytes as a Location header by themselves...
    checkRule(from, input);

    // ...and as a whole answer, as the client meets them.
    HttpResponseParser parser(1024);
    parser.feed(input);
    parser.endOfInput();
    for (int guard = 0; guard < 1 << 20; ++guard) {
        const HttpResponseParser::Step s = parser.next();
        if (s == HttpResponseParser::Step::Head) {
            const HttpResponseParser::Head& head = parser.head();
            if (httpCli::isRedirect(head.code)) checkRule(from, head.value("location"));
            continue;
        }
        if (s != HttpResponseParser::Step::Body) break;
    }
    return 0;
}
