#pragma once

// Helpers shared by the ldfcore test classes: LDF text written to a
// temporary file and loaded, and exact-size heap buffers so that the
// sanitizers see any access past the data.

#include <ldfcore/ldfcore.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace LdfTest {

// A reader that has loaded `text` from a temporary file named `fileName`.
struct LoadedText
{
    QTemporaryDir dir;
    std::unique_ptr<ASAM::LDF::File> file{new ASAM::LDF::File};
    bool ok = false;

    explicit LoadedText(const QByteArray &text, const QString &fileName = QStringLiteral("test.ldf"))
    {
        const QString path = dir.filePath(fileName);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(text);
            out.close();
            ok = file->load(path);
        }
    }

    ASAM::LDF::LdfNetwork &net() { return *file->network; }
};

// Minimal header, nodes and signals that most reader tests build on.
inline QByteArray basicHeader()
{
    return "LIN_description_file;\n"
           "LIN_protocol_version = \"2.1\";\n"
           "LIN_language_version = \"2.1\";\n"
           "LIN_speed = 19.2 kbps;\n"
           "Nodes {\n"
           "  Master: M, 5 ms, 0.1 ms;\n"
           "  Slaves: S1, S2;\n"
           "}\n";
}

// A heap buffer of exactly `size` bytes (ASan reports any access past it).
struct ExactBuffer
{
    std::unique_ptr<unsigned char[]> bytes;
    int size;

    // n may be 0: the allocation is then empty, and reading or writing any
    // byte of it is reported.
    explicit ExactBuffer(int n, unsigned char fill = 0)
        : bytes(new unsigned char[size_t(n)])
        , size(n)
    {
        for (int i = 0; i < n; ++i)
            bytes[i] = fill;
    }
    unsigned char *data() { return bytes.get(); }
    unsigned char at(int i) const { return bytes[i]; }
};

} // namespace LdfTest
