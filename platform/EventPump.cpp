/*
 * Handles the events that are due without waiting for more.
 */
#include "platform/EventPump.h"

#include <QCoreApplication>

void processPendingEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
