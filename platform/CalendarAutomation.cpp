/*
 * Converts the loosely typed values of late-bound calls, and writes and reads the text filter that
 * finds an appointment by subject and start. An AutoValue's kind says which stored field counts,
 * so the conversions switch on it first and end in refuse when the content does not fit.
 * filterText joins the subject with startText, and parseFilter takes such a text apart again.
 * These must change together, since parseFilter relies on the exact wording and on a start of
 * fixed length.
 */
#include "platform/CalendarAutomation.h"

#include "platform/DateTime.h"

#include <QRegularExpression>
#include <cmath>

namespace {

QString twoDigits(int n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Line breaks and tabs become escapes, so a logged text stays on one line; quotes and backslashes
// get a backslash, so the end of the text stays recognisable.
QString quoted(const QString& s) {
    QString out = QStringLiteral("\"");
    for (const QChar c : s) {
        if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + c;
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// Does not return, which is why the conversions can end in it without a value; what names the
// wanted type in the message.
[[noreturn]] void refuse(const QString& what) {
    throw AutomationError(QStringLiteral("値を%1に変換できません").arg(what));
}

} // namespace

bool AutoValue::toBool() const {
    switch (m_kind) {
    case Kind::Bool:
    case Kind::Int:
        return m_int != 0;
    case Kind::Double:
    case Kind::DateTime:
        return m_double != 0;
    case Kind::Text: {
        const QString t = m_text.trimmed().toLower();
        // Texts count as flags only in these spellings, outer blanks and case aside: " TRUE " is
        // true, while "yes" or an empty text raises.
        if (t == QLatin1String("true") || t == QLatin1String("-1") || t == QLatin1String("1")) return true;
        if (t == QLatin1String("false") || t == QLatin1String("0")) return false;
        refuse(QStringLiteral("真偽値"));
    }
    case Kind::Empty:
        return false;
    case Kind::Object:
        break;
    }
    refuse(QStringLiteral("真偽値"));
}

long long AutoValue::toInt() const {
    switch (m_kind) {
    case Kind::Bool:
        return m_int ? -1 : 0; // automation's true
    case Kind::Int:
        return m_int;
    case Kind::Double:
    case Kind::DateTime:
        // Rounds to the nearest whole number, halves away from zero (2.5 gives 3, -2.5 gives -3).
        // The limit lies just below 2^53, up to which a double holds whole numbers exactly; larger
        // values, infinities and NaN are refused.
        if (std::isfinite(m_double) && std::fabs(m_double) < 9e15) return std::llround(m_double);
        break;
    case Kind::Text: {
        bool ok = false;
        const long long v = m_text.trimmed().toLongLong(&ok);
        if (ok) return v;
        break;
    }
    case Kind::Empty:
        return 0;
    case Kind::Object:
        break;
    }
    refuse(QStringLiteral("整数"));
}

double AutoValue::toDouble() const {
    switch (m_kind) {
    case Kind::Bool:
    case Kind::Int:
        return static_cast<double>(m_int);
    case Kind::Double:
    case Kind::DateTime:
        return m_double;
    case Kind::Text: {
        bool ok = false;
        const double v = m_text.trimmed().toDouble(&ok);
        if (ok) return v;
        break;
    }
    case Kind::Empty:
        return 0;
    case Kind::Object:
        break;
    }
    refuse(QStringLiteral("数値"));
}

QString AutoValue::toText() const {
    switch (m_kind) {
    case Kind::Empty:
        return {};
    case Kind::Bool:
        return m_int ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Int:
        return QString::number(m_int);
    case Kind::Double:
        return QString::number(m_double, 'g', 15);
    case Kind::Text:
        return m_text;
    case Kind::DateTime: {
        const dt::Parts p = dt::decode(m_double);
        return QStringLiteral("%1/%2/%3 %4:%5:%6")
            .arg(p.year, 4, 10, QLatin1Char('0'))
            .arg(twoDigits(p.month), twoDigits(p.day), twoDigits(p.hour), twoDigits(p.minute),
                 twoDigits(p.second));
    }
    case Kind::Object:
        break;
    }
    refuse(QStringLiteral("文字列"));
}

AutomationRef AutoValue::toObject() const {
    // An object value holding a null reference is refused too, so a returned reference is never
    // null.
    if (m_kind != Kind::Object || !m_object) throw AutomationError(QStringLiteral("オブジェクトが必要です"));
    return m_object;
}

QString AutoValue::display() const {
    switch (m_kind) {
    case Kind::Empty:
        return QStringLiteral("<empty>");
    case Kind::Bool:
        return m_int ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Int:
    case Kind::Double:
    case Kind::DateTime:
        return toText();
    case Kind::Text:
        return quoted(m_text);
    case Kind::Object:
        return QStringLiteral("<object %1>").arg(m_object ? m_object->typeName() : QStringLiteral("null"));
    }
    return {};
}

// Nothing is converted: the whole number 1 differs from the decimal 1.0 and from true. Objects are
// equal when they are the same instance, not when their contents agree.
bool AutoValue::operator==(const AutoValue& o) const {
    if (m_kind != o.m_kind) return false;
    switch (m_kind) {
    case Kind::Empty:
        return true;
    case Kind::Bool:
    case Kind::Int:
        return m_int == o.m_int;
    case Kind::Double:
    case Kind::DateTime:
        return m_double == o.m_double;
    case Kind::Text:
        return m_text == o.m_text;
    case Kind::Object:
        return m_object == o.m_object;
    }
    return false;
}

namespace calfilter {

// Seconds do not appear, so starts within the same minute give the same text.
QString startText(double t) {
    const dt::Parts p = dt::decode(t);
    // Hours 0 and 12 both read 12 and the suffix tells them apart; 21 becomes 9.
    const int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    // Written digit by digit: every lookup of the calendar makes one.
    QChar out[17];
    const auto two = [&out](int at, int v) {
        out[at] = QLatin1Char(char('0' + v / 10 % 10));
        out[at + 1] = QLatin1Char(char('0' + v % 10));
    };
    two(0, p.year % 100);
    out[2] = QLatin1Char('/');
    two(3, p.month);
    out[5] = QLatin1Char('/');
    two(6, p.day);
    out[8] = QLatin1Char(' ');
    two(9, h12);
    out[11] = QLatin1Char(':');
    two(12, p.minute);
    out[14] = QLatin1Char(' ');
    out[15] = QLatin1Char(p.hour < 12 ? 'a' : 'p');
    out[16] = QLatin1Char('m');
    return QString(out, 17);
}

QString filterText(const QString& subject, double start) {
    // Put together by hand: every save makes one, and arg() reads its pattern each time.
    static const QString head = QStringLiteral("[Subject] = \"");
    static const QString middle = QStringLiteral("\" AND [Start] = \"");
    QString out;
    out.reserve(head.size() + subject.size() + middle.size() + 18);
    out += head;
    if (subject.contains(QLatin1Char('"'))) {
        QString s = subject;
        s.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        out += s;
    } else {
        out += subject;
    }
    out += middle;
    out += startText(start);
    out += QLatin1Char('"');
    return out;
}

bool parseFilter(const QString& filter, QString& subject, QString& start) {
    // The form filterText writes, read without a pattern match (every lookup reads one).
    static const QString head = QStringLiteral("[Subject] = \"");
    static const QString middle = QStringLiteral("\" AND [Start] = \"");
    constexpr qsizetype kStart = 17;
    // Everything after the subject has a fixed length, so the parts are located from the end and
    // the subject may itself contain the middle wording.
    const qsizetype tail = middle.size() + kStart + 1;
    if (filter.size() >= head.size() + tail && filter.startsWith(head) && filter.endsWith(QLatin1Char('"')) &&
        QStringView(filter).mid(filter.size() - tail, middle.size()) == middle) {
        const QStringView quoted = QStringView(filter).mid(head.size(), filter.size() - head.size() - tail);
        const QStringView when = QStringView(filter).mid(filter.size() - kStart - 1, kStart);
        bool ok = true;
        // Inside the subject, quotes must come in pairs: a""b passes, a lone quote ends the quick
        // reading. The second of a pair is skipped so that it is not taken for the start of
        // another.
        for (qsizetype i = 0; i < quoted.size() && ok; ++i) {
            if (quoted[i] != QLatin1Char('"')) continue;
            ok = i + 1 < quoted.size() && quoted[i + 1] == QLatin1Char('"');
            ++i;
        }
        // Checks the shape alone, 9 standing for a digit and x for a or p, so 99/99/99 99:99 pm
        // passes.
        static const char kShape[] = "99/99/99 99:99 xm";
        for (qsizetype i = 0; i < kStart && ok; ++i) {
            const QChar c = when[i];
            switch (kShape[i]) {
            case '9':
                ok = c >= QLatin1Char('0') && c <= QLatin1Char('9');
                break;
            case 'x':
                ok = c == QLatin1Char('a') || c == QLatin1Char('p');
                break;
            default:
                ok = c == QLatin1Char(kShape[i]);
            }
        }
        if (ok) {
            // Both views point into filter, so subject must be a different string from filter:
            // this assignment would otherwise pull the text from under when.
            subject = quoted.toString();
            if (subject.contains(QLatin1Char('"')))
                subject.replace(QStringLiteral("\"\""), QStringLiteral("\""));
            start = when.toString();
            return true;
        }
    }
    // Whatever the quick reading declined is decided here; without a match subject and start keep
    // their old values.
    static const QRegularExpression re(
        QStringLiteral(
            R"re(^\[Subject\] = "((?:[^"]|"")*)" AND \[Start\] = "(\d\d/\d\d/\d\d \d\d:\d\d [ap]m)"$)re"),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(filter);
    if (!m.hasMatch()) return false;
    subject = m.captured(1);
    subject.replace(QStringLiteral("\"\""), QStringLiteral("\""));
    start = m.captured(2);
    return true;
}

} // namespace calfilter
