/*
 * Makes Japanese the default QLocale and installs Qt's own translations for it, with the
 * application as the translator's parent.
 */
#include "platform/JapaneseLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool useJapaneseLocale(QCoreApplication& app) {
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    QLocale::setDefault(japanese);
    // qt_ja is the catalogue that brings in qtbase_ja and the modules' ones.
    auto* translator = new QTranslator(&app);
    if (!translator->load(japanese, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The default locale stays Japanese even though false is returned.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}
