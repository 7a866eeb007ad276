/*
 * Plays the device's side of a firmware upgrade, driven by handle() and one idle timer. A start
 * command naming the right product opens the transfer, each data line is appended to an image in
 * memory, and each 7C 31 sent arms the timer again. No command marks the end: when the timer runs
 * out, finish() stores the image and reports completion.
 */
#include "virtualupgrade.h"

#include <QDir>
#include <QFile>
#include <QTextStream>
#include <QTimer>

namespace {
constexpr int IdleMs = 1000;
}

VirtualUpgrade::VirtualUpgrade(const QString &deviceName, Reply reply, QObject *parent)
    : QObject(parent), m_deviceName(deviceName), m_reply(std::move(reply)), m_idle(new QTimer(this))
{
    m_idle->setSingleShot(true);
    m_idle->setInterval(IdleMs);
    connect(m_idle, &QTimer::timeout, this, &VirtualUpgrade::finish);
}

void VirtualUpgrade::reset()
{
    m_idle->stop();
    m_started = false;
    m_lines = 0;
    m_image.clear();
}

// Sends 7C, the code and the reason text. Only a 7C 31 arms the idle timer, so neither a failure
// nor the final 7C 32 can lead to another finish().
void VirtualUpgrade::answer(char code, const char *reason)
{
    m_reply(QByteArray("\x7c", 1) + code + QByteArray(reason));
    if (code == NextLine)
        m_idle->start();
}

void VirtualUpgrade::handle(const QByteArray &frame)
{
    if (frame.size() < 2)
        return;
    const quint8 sub = quint8(frame.at(1));
    const QByteArray payload = frame.mid(2);
    m_idle->stop();
    switch (sub) {
    case 0x03: // prepare: nothing to say yet
        reset();
        return;
    case 0x01: {
        reset();
        const QByteArray product = m_profile.product().toUtf8();
        // TALMOR devices also receive the file size, 4 bytes after the name.
        const bool sized = m_profile.family == QLatin1String("TALMOR");
        // A sized start for a 5-byte product name must be exactly 9 bytes long; the 4 size bytes
        // are not compared with anything.
        const bool ok = sized ? payload.size() == product.size() + 4 && payload.startsWith(product)
                              : payload == product;
        if (!ok) {
            answer(Failure, "not this device's product");
            return;
        }
        m_started = true;
        answer(NextLine);
        return;
    }
    case 0x02:
        if (!m_started) {
            answer(Failure, "no upgrade started");
            return;
        }
        if (m_image.size() + payload.size() > MaxImageBytes) {
            reset();
            answer(Failure, "image larger than the flash");
            return;
        }
        m_image += payload;
        ++m_lines;
        if (m_profile.upgradeSilentAfter > 0 && m_lines >= m_profile.upgradeSilentAfter) {
            reset();
            return;
        }
        if (m_profile.upgradeFailAfter > 0 && m_lines >= m_profile.upgradeFailAfter) {
            reset();
            answer(Failure, "flash write failed");
            return;
        }
        answer(NextLine);
        return;
    default:
        answer(Failure, "unknown command");
        return;
    }
}

void VirtualUpgrade::finish()
{
    if (!m_started)
        return;
    if (!m_profile.upgradeFolder.isEmpty()) {
        QFile file(QDir(m_profile.upgradeFolder).filePath(m_deviceName + QStringLiteral(".bin")));
        if (!file.open(QIODevice::WriteOnly) || file.write(m_image) != m_image.size())
            QTextStream(stderr) << "cannot write the upgrade image to " << file.fileName() << Qt::endl;
    }
    // Must come after the write, since it empties the image.
    reset();
    answer(Finished);
}
