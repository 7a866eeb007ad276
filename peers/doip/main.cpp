/*
 * Runs one DoIP entity as a console program. The command line is turned into the entity's options,
 * the sockets are opened, and the event loop then does the rest. Standard output carries a line
 * with the ports in use followed by one line per event, while errors go to standard error and end
 * the program with code 1.
 */
#include "doipentity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("DoIP entity serving the simulated ECU"));
    parser.addHelpOption();
    const QCommandLineOption address(
        QStringLiteral("address"),
        QStringLiteral("The entity's address: TCP listens there, announcements leave from it."),
        QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption udpAddress(
        QStringLiteral("udp-address"),
        QStringLiteral("Where identification requests are heard (0.0.0.0 hears broadcasts); "
                       "default: the entity's address."),
        QStringLiteral("ip"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("UDP and TCP port."),
                                  QStringLiteral("port"), QStringLiteral("13400"));
    const QCommandLineOption vin(QStringLiteral("vin"), QStringLiteral("VIN (17 characters)."),
                                 QStringLiteral("vin"));
    const QCommandLineOption logical(QStringLiteral("logical-address"),
                                     QStringLiteral("Logical address (hex)."), QStringLiteral("hex"));
    const QCommandLineOption code(QStringLiteral("routing-code"),
                                  QStringLiteral("Routing activation response code (hex)."),
                                  QStringLiteral("hex"));
    const QCommandLineOption chunk(QStringLiteral("write-chunk"),
                                   QStringLiteral("Cut every write into pieces of this size."),
                                   QStringLiteral("bytes"));
    const QCommandLineOption closeAfter(QStringLiteral("close-after"),
                                        QStringLiteral("Close a connection after n messages."),
                                        QStringLiteral("n"));
    parser.addOptions({address, udpAddress, port, vin, logical, code, chunk, closeAfter});
    // Ends the program by itself on --help or an unknown option, so the code below sees only a
    // command line that parsed.
    parser.process(app);

    DoIPEntity::Options options;
    options.address = QHostAddress(parser.value(address));
    if (parser.isSet(udpAddress))
        options.udpAddress = QHostAddress(parser.value(udpAddress));
    // QHostAddress is null when the text does not parse. A null UDP address is an error only if
    // the option was given; otherwise it means the entity's own address.
    if (options.address.isNull() || (parser.isSet(udpAddress) && options.udpAddress.isNull())) {
        QTextStream(stderr) << "corvane-doipentity: not an IP address\n";
        return 1;
    }
    // One number serves both protocols. With 0 the system picks each port separately, so UDP and
    // TCP may differ.
    options.udpPort = options.tcpPort = quint16(parser.value(port).toUInt());
    // Options left out keep the defaults of DoIPEntity::Options.
    if (parser.isSet(vin))
        options.vin = parser.value(vin).toLatin1();
    if (parser.isSet(logical))
        options.logicalAddress = quint16(parser.value(logical).toUInt(nullptr, 16));
    if (parser.isSet(code))
        options.routingResponseCode = quint8(parser.value(code).toUInt(nullptr, 16));
    // Without the option the text is empty and toInt() gives 0, which leaves the feature off; the
    // same holds for the next line.
    options.writeChunk = parser.value(chunk).toInt();
    options.closeAfterMessages = parser.value(closeAfter).toInt();

    DoIPEntity entity(options);
    QString error;
    if (!entity.start(&error)) {
        QTextStream(stderr) << "corvane-doipentity: " << error << '\n';
        return 1;
    }
    // One line per event, flushed at once: a test reads them while we run.
    QTextStream out(stdout);
    // The lambda keeps a reference to out, which is destroyed before the entity; that works
    // because the entity's stop() emits no sigEvent.
    QObject::connect(&entity, &DoIPEntity::sigEvent, [&out](const QString &line) {
        out << line << Qt::endl;
    });
    // Printed only after start() succeeded, so a reader of this line can connect at once. The
    // ports are the ones really bound, which matters when 0 was asked for.
    out << "listening on " << options.address.toString() << " udp " << entity.udpPort() << " tcp "
        << entity.tcpPort() << Qt::endl;
    return app.exec();
}
