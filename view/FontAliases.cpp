/*
 * Makes fontconfig load a small generated file that includes the system's configuration and then
 * the program's alias file. The path travels in an environment variable that fontconfig reads when
 * it loads, so installFontAliases has to run before loadFontConfig or any other first use.
 * useEmptyFontConfig makes a configuration without files current instead. Apart from that,
 * setFontConfigWait and waitForFontConfig share one stored callback.
 */
#include "view/FontAliases.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <unistd.h>
#include <utility>

namespace {

std::function<void()>& fontConfigWait() {
    static std::function<void()> wait;
    return wait;
}

constexpr const char* kAliasName = "plumora-fonts.conf";

QString executableDir() {
    // No QCoreApplication exists yet, so ask the kernel.
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return exe.exists() ? QFileInfo(exe.symLinkTarget()).absolutePath() : QString();
}

QString xmlEscaped(const QString& s) {
    return s.toHtmlEscaped();
}

} // namespace

QString fontAliasFile(const QString& exeDir) {
    const QString name = QString::fromLatin1(kAliasName);
    QStringList candidates;
    if (!exeDir.isEmpty()) {
        candidates << exeDir + QStringLiteral("/fonts/") + name
                   << exeDir + QStringLiteral("/../share/plumora/fonts/") + name;
    }
    // A program run from its build folder finds the file in the source tree.
    candidates << QStringLiteral(PLUMORA_FONTS_SOURCE_DIR "/") + name;
    // The first file found wins: with /usr/bin, the folder /usr/bin/fonts/ is tried before
    // /usr/bin/../share/plumora/fonts/.
    for (const QString& c : candidates)
        if (QFileInfo(c).isFile()) return QFileInfo(c).absoluteFilePath();
    return {};
}

QString fontConfigText(const QString& base, const QString& aliasFile) {
    // Both paths go in through one arg call, since a second chained call would also replace a "%2"
    // inside the first path.
    return QStringLiteral("<?xml version=\"1.0\"?>\n"
                          "<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                          "<fontconfig>\n"
                          "  <include ignore_missing=\"yes\">%1</include>\n"
                          "  <include ignore_missing=\"yes\">%2</include>\n"
                          "</fontconfig>\n")
        .arg(xmlEscaped(base), xmlEscaped(aliasFile));
}

void installFontAliases() {
    // A variable that is set but empty counts as not set.
    if (!qEnvironmentVariableIsEmpty("FONTCONFIG_FILE")) return;
    const QString alias = fontAliasFile(executableDir());
    if (alias.isEmpty()) return;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QFileInfo(runtime).isWritable()) runtime = QDir::tempPath();
    // The user id keeps the files of several users apart in a shared temporary folder: id 1000
    // gives plumora-fonts-1000.conf.
    const QString path =
        runtime + QStringLiteral("/plumora-fonts-%1.conf").arg(static_cast<unsigned long>(getuid()));
    const QByteArray text = fontConfigText(QStringLiteral("/etc/fonts/fonts.conf"), alias).toUtf8();
    QFile existing(path);
    const bool same = existing.open(QIODevice::ReadOnly) && existing.readAll() == text;
    existing.close();
    if (!same) {
        // QSaveFile replaces the file only at commit, so another instance starting meanwhile never
        // reads half of it. On failure the variable stays as it was.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) return;
    }
    setenv("FONTCONFIG_FILE", QFile::encodeName(path).constData(), 1);
}

void loadFontConfig() {
    FcInit();
}

void useEmptyFontConfig() {
    FcConfig* config = FcConfigCreate();
    if (!config) return;
    FcConfigSetCurrent(config);
    FcConfigDestroy(config); // the current configuration holds its own reference
}

void setFontConfigWait(std::function<void()> wait) {
    fontConfigWait() = std::move(wait);
}

void waitForFontConfig() {
    // The slot is emptied before the callback runs, so a call from inside the callback finds
    // nothing and returns.
    if (const std::function<void()> wait = std::exchange(fontConfigWait(), nullptr)) wait();
}
