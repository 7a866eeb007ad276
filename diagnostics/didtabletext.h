#pragma once

#include <QByteArray>
#include <QString>

// The text forms of the DID tables.
namespace DidTableText {

// "0x" and four upper-case hex digits: 0xF190, 0x0001.
QString didText(quint16 did);
// A typed DID: hex of at most 16 bits, 0x allowed, blanks around allowed.
bool didOfText(const QString &text, quint16 *did);
// Bytes of a typed text: non-hex characters skipped, digits paired from
// the right (1 2 3 gives 01 23).
QByteArray bytesOfText(const QString &text);

} // namespace DidTableText
