#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// The device configuration file (".cfg"): the CAN, LIN and cyclic-message
// settings of the device configuration dialog as comma-separated text
// lines, apart from the widgets that show them. A field a line does not
// have stays empty (std::nullopt): the widget it belongs to keeps its state.
struct DeviceConfigRecord
{
    enum : int { MaxSlaveRows = 10, MaxCyclicRows = 16 };

    struct Can
    {
        std::optional<bool> enabled;
        std::optional<int> transceiverType; // 0 high speed, 1 fault tolerant, 2 single wire
        std::optional<int> transceiverMode; // 0 normal, 1 stand-by, 2 high speed, 3 sleep, 4 high voltage
        // The place of the rate in the list the writing program showed; the
        // list differs between device families and program versions, so it
        // is read only from a line that does not record the rate itself.
        std::optional<int> rateIndex;
        // The line records the nominal rate itself (fifth field); files of
        // earlier versions have four fields at most.
        bool rateRecorded = false;
        // The nominal rate in bit/s; none when the field is empty (the page
        // showed no predefined rate) or holds no rate.
        std::optional<quint32> bitRate;
        // The fields of the line that hold text this reader cannot take (a
        // rate "500k", a type "7"), each named for the user; such a field is
        // not taken, so its widget keeps what it showed.
        QStringList unreadable;
    };
    struct Slave
    {
        std::optional<bool> enabled;
        std::optional<QString> id;
        std::optional<QString> pid;
        std::optional<QString> data;
    };
    struct Lin
    {
        std::optional<bool> enabled;
        std::optional<int> versionIndex;
        std::optional<QString> speed;
        std::optional<bool> autoChecksum;
        // Read: at most MaxSlaveRows, though every announced line is consumed.
        QVector<Slave> slaves;
    };
    struct Cyclic
    {
        // A line of at most two fields only resets its row.
        bool resetOnly = false;
        std::optional<bool> enabled;
        std::optional<QString> delay;
        std::optional<QString> period;
        std::optional<int> busIndex;
        std::optional<QString> id;
        std::optional<QString> data;
    };

    // Lines the file had: a short file leaves the later pages untouched.
    bool hasCan[2] = {false, false};
    bool hasLin[2] = {false, false};
    Can can[2];
    Lin lin[2];
    // At most MaxCyclicRows; later lines are read and ignored.
    QVector<Cyclic> cyclic;
};

// The file's bytes (LF or CR LF lines). Never fails: what is not there is
// left out of the record.
DeviceConfigRecord readDeviceConfigRecord(const QByteArray &bytes);
// LF after every line, the last one included. A CAN line that records its
// rate has all five fields, an absent type or mode written empty, so that
// earlier versions still find the place of the rate in the fourth; a CAN
// line without it leaves an absent type or mode out, as they wrote it.
// Absent other fields are written empty.
QByteArray writeDeviceConfigRecord(const DeviceConfigRecord &record);
