// Reads an LDF file with the installed ldfcore, puts a value into a frame
// and reads it back; names a window with the installed utilbase. Exit code
// 0 when both libraries answer as they should.
#include <ldfcore/ldfcore.h>
#include <utilbase/helper.h>

#include <QByteArray>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QTextStream out(stdout);
    if (argc != 4) {
        out << "usage: ldfuser <file.ldf> <frame> <signal>\n";
        return 2;
    }
    ASAM::LDF::File file;
    if (!file.load(QString::fromLocal8Bit(argv[1]))) {
        out << "load failed: " << file.errorString() << '\n';
        return 1;
    }
    const ASAM::LDF::LdfFrame *frame = file.network->getFrameByName(QString::fromLocal8Bit(argv[2]));
    if (!frame) {
        out << "no frame " << argv[2] << '\n';
        return 1;
    }
    const QString signal = QString::fromLocal8Bit(argv[3]);
    QByteArray data(frame->dataLength(), '\0');
    frame->encode(data, 0x5A, signal);
    const unsigned long long back = frame->decode(data, signal);
    out << frame->name << ": " << frame->dataLength() << " bytes, " << signal << " = 0x"
        << QString::number(back, 16) << " in " << data.toHex(' ') << '\n';

    int interface = -1;
    int window = -1;
    const bool named = Utils::Helper::extractParmFromMdiIniName(QStringLiteral("Graphic_2@3"), &interface, &window);
    out << "Graphic_2@3: interface " << interface << ", window " << window << '\n';
    return back == 0x5A && named && interface == 1 && window == 2 ? 0 : 1;
}
