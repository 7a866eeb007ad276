#pragma once

#include <QString>

class QIODevice;

namespace ASAM {
namespace FIBEX {

// A look at the raw bytes of an XML document before the XML reader sees it.
// The reader checks each start tag's attributes for duplicates, which takes
// time growing with the square of their count (an element of 100,000
// attributes takes over a minute), and holds each text, comment or tag
// whole; so a tag with more attributes or bytes, and a single value longer,
// than any real FIBEX file has is refused here, in one linear pass.
// Works on UTF-8 (and other ASCII-compatible) files and on UTF-16 and
// UTF-32 files, which it recognises by their first bytes.
class XmlBounds
{
public:
    static constexpr int MaxAttributes = 256;          // a FIBEX element has fewer than 10
    static constexpr int MaxTagLength = 64 * 1024;     // characters of one tag
    static constexpr int MaxValueLength = 4 * 1024 * 1024; // characters of a text, comment, CDATA

    // Reads the device from its current position to the end. False, with
    // error() naming the line, when a bound is passed.
    bool check(QIODevice &device);
    QString error() const { return m_error; }

private:
    QString m_error;
};

} // namespace FIBEX
} // namespace ASAM
