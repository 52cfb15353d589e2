// The page conversion on any bytes: the one-pass core equals the two-step
// conversion, the output stays bounded, and the file routine writes the very
// same bytes (through a temporary file, on a clock that never really waits).
#include "data/PageConvert.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// Every reading is a second later, so temporary names come at once.
class SteppingClock final : public Clock {
public:
    double now() override { return m_now += 1.0 / 86400.0; }
    void sleepMs(int ms) override { m_now += ms / 86400000.0; }

private:
    double m_now = 36865.5;
};

struct Place {
    QTemporaryDir dir;
    SteppingClock clock;
};

Place& place() {
    static Place* p = [] {
        auto* made = new Place;
        // Temporary names go into the private folder, not the shared one.
        qputenv("TMPDIR", made->dir.path().toUtf8());
        return made;
    }();
    return *p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const std::string converted = ConvertPageBytes(page);
    const std::string twoStep = JisBytesToSjis(page);
    if (twoStep.size() > 2 * size + 2 * (size + 1)) std::abort();
    if (ReflowPageText(twoStep) != converted) std::abort();
    if (converted.size() > 3 * (size + 1)) std::abort();
    if (size > 512) return 0;

    Place& p = place();
    const QString source = p.dir.filePath(QStringLiteral("page.htm"));
    const QString destination = p.dir.filePath(QStringLiteral("out.txt"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly)) std::abort();
        f.write(page.data(), static_cast<qint64>(page.size()));
    }
    if (!ConvertPageFile(source, destination, p.clock)) std::abort();
    QFile out(destination);
    if (!out.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray written = out.readAll();
    if (std::string_view(written.constData(), static_cast<size_t>(written.size())) != converted) std::abort();
    return 0;
}
