#pragma once

#include "udstplayerbase.h"

#include <QSet>

// The device's ISO 15765-2 parameters for one CAN channel. The field order
// and names are also the layout of the settings dialog and the keys under
// which the configuration store keeps them.
struct ISO15765Config
{
    quint32 rxFcId = 0;             // flow control the ECU sends while we send
    bool isTxExtIdIncluded = false;
    quint8 txExtId = 0;
    bool isRxFcExtIdIncluded = false;
    quint8 rxFcExtId = 0;
    bool isTxFramePadding = true;
    quint8 txFramingPaddingValue = 0;
    bool isOverwriteRxFcStMin = false;
    quint8 stMinValue = 0;
    bool isTxOnlyIsotpMsgDisplayed = false;
    quint32 rxId = 0;               // the ECU's responses
    quint32 rxIdMask = 0x7FF;
    bool isRxExtIdIncluded = false;
    quint8 rxExtId = 0;
    quint8 rxExtIdMask = 0xFF;
    bool isRxOnlyIsotpMsgDisplayed = false;
    quint32 txFcId = 0;             // our flow control while we receive: the request id
    bool isTxFcExtIdIncluded = false;
    quint8 txFcExtId = 0;
    bool isTxFcPadding = true;
    quint8 txFcPaddingValue = 0;
    quint8 txFcFsValue = 0;
    quint8 txFcBlockSize = 0;
    quint8 txFcStMin = 0;

    bool operator==(const ISO15765Config &other) const;
    bool operator!=(const ISO15765Config &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(ISO15765Config)

// UDS over CAN through the device: the device's ISO-TP engine segments,
// paces and reassembles; this class hands it one request frame per request,
// reads its reply frames and writes its parameters.
class ISO15765 : public UDSTPLayerBase
{
    Q_OBJECT

public:
    // The longest message of classic ISO 15765-2 addressing (12-bit length).
    static const int MaxMessageLength = 4095;

    // What one received ISO-TP device frame holds.
    struct ParsedFrame
    {
        enum Kind { Invalid, Response, SendStatus };
        Kind kind = Invalid;
        bool sentByUs = false;
        int channel = 0;
        quint32 id = 0;
        quint8 status = 0;
        QByteArray data;
    };

    ISO15765(Project *project, int channel, QObject *parent = nullptr);

    ISO15765Config config() const { return m_config; }
    QSet<quint8> registeredProtocols() const { return m_registeredProtocols; }
    // False until configure has seen the device's protocol set for this
    // channel: a device that never reported it may drop every request.
    bool isProtocolRegistered() const;
    int maxRequestLength() const override { return MaxMessageLength; }
    // The device reports the end of every request frame it takes: sent
    // whole, or the reason it gave up (no flow control, overflow, busy).
    bool confirmsSend() const override { return true; }
    // The device paces a segmented request by the separation time (the
    // overwritten one, else the longest an ECU may ask) and waits up to
    // N_Bs for the ECU's first flow control, N_Bs again after each of the
    // WAIT flow controls it accepts before that.
    int longestSendMs(int length) const override;
    // The device's status comes once the last frame is on the bus: the ECU
    // has the request from then on.
    bool answerWaitFromSendStatus() const override { return true; }

    void setParameters(const ISO15765Config &config, bool force);
    // A reset device has dropped the protocol and the parameters it was
    // given: the next setParameters registers the protocol again from the
    // set the device reports then.
    void forgetRegistration();
    // The device will report nothing more of the requests handed to it so
    // far (it was reset, or the connection with it was lost): the client
    // stops waiting for their send statuses.
    void dropUnreportedSends(const QString &reason);

    // Identifier bytes: four (first with bit 7 set) for an extended id or
    // when forced, else two.
    static QByteArray idBytes(quint32 id, bool forceFour = false);
    // The device frame of one request; empty when the request is refused.
    static QByteArray requestFrame(const ISO15765Config &config, int channel, quint32 id,
                                   const QByteArray &request);
    // The five configuration commands, in the order they are sent.
    static QList<QByteArray> configurationCommands(const ISO15765Config &config, int channel);
    // Reads one device frame; rxExtIncluded says whether responses carry an
    // address-extension byte. Never reads past the frame.
    static ParsedFrame parseFrame(const QByteArray &raw, bool rxExtIncluded);

public slots:
    void sendRawData(const QByteArray &bytes) override;
    void configure() override;
    void send(int id, const QByteArray &request) override;
    void handleResponse(const QByteArray &raw);
    void initProtocols(bool isConnected);

private:
    quint8 classByte() const;

    ISO15765Config m_config;
    QSet<quint8> m_registeredProtocols;
    quint8 m_registeredClass = 0; // the channel class m_registeredProtocols was registered for
};
