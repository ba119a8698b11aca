/*
 * Builds the link's parts in declaration order, each from the parts declared before it, so the
 * connection and exchange receive a ready state and trace; every chunk the connection delivers
 * goes straight to the exchange.
 */
#include "ecrlink/EcrLink.h"

#include <QLocale>

#include "platform/EventPump.h"

namespace kalmar1::ecrlink {

namespace {

// Takes the system locale's decimal point when it is a single ASCII character; anything else falls
// back to '.'.
char RegionalDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 && point.at(0).unicode() < 0x80
               ? static_cast<char>(point.at(0).unicode())
               : '.';
}

}  // namespace

EcrLink::EcrLink(LinkSettings& settings, platform::EventPump& pump, platform::DataMutex& mutex,
                 platform::MessageSink& messages, LinkEvents& events)
    : settings_(settings),
      pump_(pump),
      messages_(messages),
      events_(events),
      trace_(settings, pump.clock()),
      connection_(settings, state_, trace_, pump, mutex, messages, events),
      exchange_(settings, state_, trace_, connection_, pump, events),
      decimalSeparator_(RegionalDecimalSeparator()) {
    connection_.setDataHandler([this](std::string_view bytes) { exchange_.onDataArrival(bytes); });
}

// 1 gives 2, 29999 gives 30000, and 30000 gives 0 because 30001 is past the limit.
long NextKeepAliveCount(long count) {
    ++count;
    return count > 30000 ? 0 : count;
}

}  // namespace kalmar1::ecrlink
