#pragma once

#include <QLocale>

class QCoreApplication;

namespace corvane::qt {

// Installs Qt's own translations (its dialog buttons, shortcut names and the layout direction of
// right-to-left languages) for the first of `locale`'s interface languages that Qt has them for,
// from the folder where the system keeps Qt's translations. The translator lives as long as
// `application`. False when none is there for the language: Qt's texts stay English.
bool installQtTranslations(QCoreApplication& application,
                           const QLocale& locale = QLocale::system());

}  // namespace corvane::qt
