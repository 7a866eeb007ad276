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
// The answer is read from its front as the DIDs of the list, in list order,
// each followed by its data; the ECU may leave out DIDs it does not support.
// Of all readings the one that finds the most DIDs is taken, and among those
// the one whose values end earliest. Where the length of a DID's data is
// known (lengths, by DID) and a later DID of the list follows where it ends,
// or the answer ends there, it holds the DID's data exactly, so data that
// happen to hold another DID's bytes stay data. Any other length does not
// fit the answer and is read as unknown: the answer's own DIDs split it. A
// DID whose known length runs past the answer, with no later DID of the list
// after it, is cut short: it gets no value and ends the reading. Without a
// length a value holds at least one byte: a DID's data never come out empty
// because the next DID's bytes begin them.
//
// Where the bytes also fit other readings with as many DIDs, every entry
// whose value any of them changes (or leaves out) gets a note saying so and
// how one of them reads it; the value shown stays the chosen reading's. A
// value shorter than its known length gets a note too: the description would
// run it over the next DID. A certain value has no note.
QList<DidEntry> readDidValues(const QByteArray &response, QList<DidEntry> entries,
                              const QHash<quint16, int> &lengths = QHash<quint16, int>());
