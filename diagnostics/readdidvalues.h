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
// The contract, which the tests check against a reader that tries every
// reading one by one:
//
// A reading finds entries of the list in list order, each at most once (a
// DID asked twice may be found twice), the ECU having left out any it does
// not support: the first stands right after 0x62, each next one where the
// data of the one before end.
// The data of a DID found at a place end as follows (room: the bytes of the
// answer after its identifier; known: its length by the description, in
// lengths, by DID; 0 or less is no length).
// - The known length holds when it ends with the answer, or when a later
//   DID of the list stands where it ends, and in both cases no reading on
//   from any later place after the DID's identifier finds more DIDs than
//   the one on from where the length ends (none when it ends with the
//   answer). The data are then exactly that long: data that happen to hold
//   another DID's bytes stay data, and a reading that ignores the length is
//   no other reading of this DID.
// - Otherwise (no known length, or one the answer contradicts: it runs
//   past the answer's end, ends where no later DID of the list stands, or
//   loses a DID the answer holds) the answer's own DIDs split it: the data
//   hold at least one byte and end before any later DID of the list, or
//   run to the end of the answer. A DID's data never come out empty because
//   the next DID's bytes begin them, and never vanish because the
//   description is longer than the answer.
// - With no room at all, the DID is found with empty data and the reading
//   ends.
// Of all readings the ones that find the most DIDs win; the values shown
// are those of the earliest of them: the one whose DIDs stand earliest,
// compared DID by DID from the front (by place, then by list position).
//
// Notes (the value shown stays the chosen reading's):
// - An entry that another winning reading gives another value, or leaves
//   out, gets "Split uncertain without a known length: …" naming one such
//   reading's value (its bytes, "an empty value" or "without this DID").
//   An entry every winning reading agrees on has no such note.
// - A value found shorter than its known length (empty ones included) gets
//   "Split uncertain: the description gives this DID …", after the note
//   above when there is one: the description would run it over the next
//   DID, or past the end of the answer, and the note says how the
//   description reads it ("data the answer cuts short" past the end).
// A value with neither note is certain.
//
// An answer with more places where a DID of the list could begin than the
// splitter reads (a few hundred thousand) gives every entry a note saying
// it was not read, and no value.
QList<DidEntry> readDidValues(const QByteArray &response, QList<DidEntry> entries,
                              const QHash<quint16, int> &lengths = QHash<quint16, int>());
