#pragma once

#include "udsdataservices.h"

#include <QByteArray>
#include <QHash>
#include <QList>

// The value of each DID of a read-DID list taken from one response
// (0x62, then each DID's two bytes followed by its data). Values are
// upper-case hex without separators; a DID not found, or any DID of a
// response that is not positive, gets an empty value.
//
// Where the length of a DID's data is known (lengths, by DID), the response
// is read from its front: a DID's two bytes, then exactly its data, so data
// that happen to hold another DID's bytes stay data. A DID the ECU left out
// is passed over; a DID whose data the response cuts short gets no value,
// and nothing after it is taken. A length after which no listed DID follows
// does not fit the answer: the value then runs on as for an unknown length. A DID of unknown length runs up to the
// next DID of the list found after it (on byte boundaries, searched in
// list order), the last one to the end.
QList<DidEntry> readDidValues(const QByteArray &response, QList<DidEntry> entries,
                              const QHash<quint16, int> &lengths = QHash<quint16, int>());
