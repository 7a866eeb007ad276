#pragma once

#include "deviceprofile.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// A firmware upgrade as the device takes it: 78 03 prepares silently; a
// start command 78 01 with the device's own product is answered 7C 31,
// another product with a failure byte and its reason as text; each data
// line 78 02 is answered 7C 31. When no line follows a 7C 31 within a second the device answers
// 7C 32 and writes the image (the data bytes in order) into its folder.
class VirtualUpgrade : public QObject
{
    Q_OBJECT

public:
    using Reply = std::function<void(const QByteArray &)>;

    static constexpr char NextLine = '1';
    static constexpr char Finished = '2';
    static constexpr char Failure = 'E';
    // An image larger than this is refused: the device's flash is no larger.
    static constexpr int MaxImageBytes = 64 * 1024 * 1024;

    VirtualUpgrade(const QString &deviceName, Reply reply, QObject *parent = nullptr);

    void setProfile(const DeviceProfile &profile) { m_profile = profile; }
    void handle(const QByteArray &frame);
    void reset();

private:
    void answer(char code, const char *reason = "");
    void finish();

    QString m_deviceName;
    Reply m_reply;
    DeviceProfile m_profile;
    QTimer *m_idle;
    bool m_started = false;
    int m_lines = 0;
    QByteArray m_image;
};
