#pragma once

#include "xbusframe.h"

#include <QByteArray>
#include <QSharedPointer>

// A new frame read from a received device frame by XBusFrame::readReceived:
// its payload stays in pdu's own buffer where nothing else holds it, and pdu
// is left as readReceived tells.
QSharedPointer<XBusFrame> takeReceivedBusFrame(QByteArray &pdu);
