// Qt's own texts and dates in Japanese, whatever the user's LANG: the standard
// buttons, the file, colour and font choosers and the calendar pop-ups speak
// the program's language.
#pragma once

class QCoreApplication;

// Makes the Japanese locale the default (month and weekday names, date formats)
// and installs Qt's Japanese translations on app. False when the translations
// are not installed (package qt6-translations-l10n); the locale is set anyway.
bool useJapaneseLocale(QCoreApplication& app);
