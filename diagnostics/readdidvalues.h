#pragma once

#include "udsdataservices.h"

#include <QByteArray>
#include <QList>

// The value of each DID of a read-DID list taken from one response
// (0x62, then each DID's two bytes followed by its data). The DIDs are
// looked for in list order, on byte boundaries after the response's SID,
// each search starting where the previous match ended; a value runs up to
// the next DID found, the last one to the end. Values are upper-case hex
// without separators; a DID not found, or any DID of a response that is
// not positive, gets an empty value.
QList<DidEntry> readDidValues(const QByteArray &response, QList<DidEntry> entries);
