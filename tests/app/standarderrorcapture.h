#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

// What this process writes to standard error while one of these lives: the
// descriptor itself is turned to a file, so that a line written with
// fwrite or write is caught as a user would see it. What was caught is
// written on to the real standard error too, so that nothing (a sanitizer's
// warning) is hidden from the test's output.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        if (!m_file.open())
            return;
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        if (m_saved >= 0 && ::dup2(m_file.handle(), STDERR_FILENO) < 0) {
            ::close(m_saved);
            m_saved = -1;
        }
    }
    ~StandardErrorCapture() { stop(); }

    bool capturing() const { return m_saved >= 0; }

    // Ends the capture; what was written meanwhile.
    QByteArray stop()
    {
        if (m_saved < 0)
            return m_text;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
        QFile read(m_file.fileName());
        if (read.open(QIODevice::ReadOnly))
            m_text = read.readAll();
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, m_text.constData(), size_t(m_text.size()));
        return m_text;
    }

private:
    QTemporaryFile m_file;
    int m_saved = -1;
    QByteArray m_text;
};
