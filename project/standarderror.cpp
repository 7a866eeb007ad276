#include "standarderror.h"

#include <QString>

#include <cstdio>

namespace StandardError {

void tell(const QString &text)
{
    // One call per line, so that lines of two threads do not mix.
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace StandardError
