#pragma once

#include <QByteArray>
#include <QString>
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
        std::optional<int> rateIndex;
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
// LF after every line, the last one included. Absent CAN type or mode
// fields are left out; absent other fields are written empty.
QByteArray writeDeviceConfigRecord(const DeviceConfigRecord &record);
