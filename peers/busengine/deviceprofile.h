#pragma once

#include <QByteArray>
#include <QString>

// What kind of device a virtual device plays: the family its version text
// names and which capability queries it answers, how long it holds its
// command replies back, and how it takes a firmware upgrade.
struct DeviceProfile
{
    QString family = QStringLiteral("PELMO"); // ORVID, PELMO, TALMOR, TALMOR2 or empty
    bool answersFdOptions = true;
    bool answersBitTiming = true;
    bool answersIpSettings = true;
    int replyDelayMs = 0;

    QString commandLog; // file that gets one line per command or upgrade frame; empty: none
    QString upgradeFolder;     // where a finished upgrade writes its image; empty: kept nowhere
    int upgradeFailAfter = 0;   // line N is answered with a failure; 0 never
    int upgradeSilentAfter = 0; // line N and what follows get no answer; 0 never

    // "PELMO Software Version Number: V1.0.0"; a device of no family names none.
    QString versionText() const;
    // The product name a start command must carry.
    QString product() const;
    // Whether the family's controllers run CAN FD: only these take and
    // answer the CAN FD commands (options, enable, data-phase timing).
    bool hasCanFd() const;

    // Parses the family option ("none" or one of the four words, any case).
    static bool parseFamily(const QString &text, QString &family);
    // Parses a comma-separated list of the queries left unanswered:
    // "fd", "bittiming", "ip".
    bool parseSilentQueries(const QString &text);

    // Whether the command is one this profile leaves unanswered: a CAN FD
    // command on a family without CAN FD, or a capability query it is told
    // to keep silent on.
    bool ignores(const QByteArray &command) const;
};
