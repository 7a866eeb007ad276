#pragma once

#include "xbusframe.h"

#include <QByteArray>
#include <QSharedPointer>

// The frame of a received device frame, as XBusFrame(pdu, false) reads it,
// with its payload kept in pdu's own buffer where nothing else holds that
// buffer: the receive path then copies no payload. pdu is left holding the
// frame's payload (the same bytes as data()) when the frame is valid and
// carries one; otherwise, or when the buffer is shared, pdu stays as it was
// and the payload is a copy.
QSharedPointer<XBusFrame> takeReceivedBusFrame(QByteArray &pdu);
