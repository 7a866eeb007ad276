#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class QIODevice;

namespace ASAM {
namespace FIBEX {

// A look at the raw bytes of an XML document before the XML reader sees
// them. The reader checks each start tag's attributes for duplicates, which
// takes time growing with the square of their count (an element of 100,000
// attributes takes over a minute), and holds each text, comment or tag
// whole; so a tag with more attributes or characters, and a single value
// longer, than any real FIBEX file has is refused here, in one linear pass.
// Works on UTF-8 (and other ASCII-compatible) files and on UTF-16 and
// UTF-32 files, which it recognises by their first bytes.
class XmlBounds
{
public:
    static constexpr int MaxAttributes = 256;               // a FIBEX element has fewer than 10
    static constexpr int MaxTagLength = 64 * 1024;          // characters of one tag
    static constexpr int MaxValueLength = 4 * 1024 * 1024;  // characters of a text, comment, CDATA

    XmlBounds();
    ~XmlBounds();

    // Looks at the next chunk of the document; false when a bound is passed.
    bool feed(const QByteArray &chunk);
    // Why feed() refused, naming the line; the document is read again from
    // the start of `device` to count the lines up to there.
    QString error(QIODevice &device) const;

private:
    class Scanner;
    std::unique_ptr<Scanner> m_scanner;
    int m_unit = 0; // bytes a character, 0 until the first chunk
    bool m_bigEndian = false;
    QByteArray m_carry;
};

} // namespace FIBEX
} // namespace ASAM
