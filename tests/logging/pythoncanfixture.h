#pragma once

#include "peertools.h"

#include <QString>
#include <QtTest>

// A small CAN log written by python-can, in ASC or BLF by the path's suffix:
// frames the viewer and log-to-CSV must tell as they are, and frames they
// must leave out.
namespace PythonCanFixture {

inline const char *script()
{
    return R"(
import can, sys
path = sys.argv[1]
w = can.ASCWriter(path) if path.endswith('.asc') else can.BLFWriter(path)
for m in [
    can.Message(timestamp=1.0, arbitration_id=0x123, data=b'\x11', channel=0, is_extended_id=False),
    can.Message(timestamp=1.1, arbitration_id=0x123, data=b'\x22', channel=0, is_extended_id=True),
    can.Message(timestamp=1.2, arbitration_id=0x456, data=b'\x33', channel=2, is_extended_id=False),
    can.Message(timestamp=1.3, arbitration_id=0x7A1, dlc=8, is_remote_frame=True, channel=1,
                is_extended_id=False),
    can.Message(timestamp=1.4, is_error_frame=True, channel=0),
    can.Message(timestamp=1.5, arbitration_id=0x18DA00F1, dlc=8, is_remote_frame=True,
                channel=0, is_extended_id=True),
]:
    w.on_message_received(m)
w.stop()
)";
}

// Writes the log to path; skips the test when python-can is missing.
inline bool write(const QString &path)
{
    const QString python = PeerTools::pythonWithCan();
    if (python.isEmpty())
        return false;
    QString error;
    PeerTools::runPython(python, QString::fromLatin1(script()), {path}, &error);
    return error.isEmpty() && QFile::exists(path);
}

} // namespace PythonCanFixture
