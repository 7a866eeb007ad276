#pragma once

#include <QString>

// What one click on a Launch button of the diagnostic window means, and
// which texts and locks follow: the window asks, then acts on the answer.
class DiagnosticRunState
{
public:
    enum Transport { IsoTp = 0, DoIP = 1 };
    enum class Click {
        Ignored,  // not a push button
        Refused,  // a launch on ISO 15765-2 without a device: warn, nothing else
        Launch,
        Stop,
    };

    static QString stopText() { return QStringLiteral("Stop"); }

    bool isIdle() const { return m_idle; }
    // The label a stopped button gets back: the text of the last button
    // that was clicked while it did not read "Stop".
    QString launchLabel() const { return m_launchLabel; }

    // A click on a button with the given text. Stop is never refused: only
    // a launch needs the device.
    Click click(bool isPushButton, const QString &buttonText, int transport, bool deviceConnected);
    // The run ended by itself.
    void runEnded() { m_idle = true; }

    // The device gets the window's ISO 15765-2 parameters before each
    // launch on that transport.
    static bool forcesIsoTpParameters(int transport) { return transport == IsoTp; }
    // The cyclic tester present runs around group runs only.
    static bool runsTesterPresent(int serviceId, bool testerPresentEnabled)
    {
        return serviceId == 0 && testerPresentEnabled;
    }
    // The end of a run closes the DoIP connection.
    static bool closesConnectionAtEnd(int transport) { return transport == DoIP; }

    // Object name of the Launch button on the page of a service id, empty
    // for an id without one; and the text it reads after a run.
    static QString launchButtonName(int serviceId);
    static QString launchButtonText(int serviceId);

private:
    bool m_idle = true;
    QString m_launchLabel;
};
