#pragma once

#include "serviceobject.h"

#include <QLibrary>

class UdsSecurityAccess;

// Unlocks the ECU in one run: requests a seed, computes the key with the
// user's key library (or takes the typed key) and sends it. A zero seed means
// the level is unlocked already: no key is sent and the run succeeds.
//
// The key library is native code: it is loaded only when the user asks for
// it (loadKeyLibrary from the block's page), never while a saved block is
// restored.
class UdsSecurityAccessFuncBlock : public UdsServiceObject
{
    Q_OBJECT

public:
    // The function a key library exports as "GenerateKeyEx".
    using GenerateKeyEx = int (*)(const unsigned char *seed, unsigned int seedSize,
                                  unsigned int accessType, const char *variant,
                                  unsigned char *key, unsigned int keyBufferSize,
                                  unsigned int *keySize);

    static constexpr quint8 ServiceId = 0xFC;
    // Each field of the saved form is counted in one byte.
    static const int MaxFieldSize = 255;
    // The run's status when no key could be computed.
    static const int KeyNotComputed = 10;

    explicit UdsSecurityAccessFuncBlock(UDSClient *client, QObject *parent = nullptr);
    ~UdsSecurityAccessFuncBlock() override;

    quint8 accessType() const;
    void setAccessType(quint8 type);
    QByteArray securityAccessDataRecord() const;
    // False (errorString() says why) for a record the saved form cannot hold.
    bool setSecurityAccessDataRecord(const QByteArray &record);
    QByteArray securityKey() const;
    bool setSecurityKey(const QByteArray &key);
    bool isManualKey() const { return m_manualKey; }
    void setManualKey(bool manual);
    QString keyLibraryPath() const { return m_keyLibraryPath; }
    // Restores the path without loading anything. The block holds any path;
    // the saved form holds one of at most MaxFieldSize bytes (the project
    // keeps it relative to itself, so the absolute path may be longer) and
    // is written without a longer one.
    void setKeyLibraryPath(const QString &path);
    // 0 loaded, -1 the library cannot be loaded, -2 it has no GenerateKeyEx.
    int loadKeyLibrary(const QString &path);
    // Whether the saved form can hold the path as given, and why not.
    static bool fitsSavedForm(const QString &path);
    static QString unsavedPathText(const QString &path);
    bool isKeyLibraryLoaded() const { return m_keyFunction != nullptr; }
    QString errorString() const { return m_errorString; }

    void setRequestId(quint32 id) override;
    void setResponseId(quint32 id) override;
    void setSuppressPosRes(bool suppress) override;
    bool suppressPosRes() const override;

    void buildRequest() override;
    int sendCmd(QByteArray &response) override;
    void parseRawData(const QByteArray &request) override;

    // The key library path of a saved form, and the form with another path
    // (unchanged when the form has no place for one or the path does not
    // fit): the project keeps the path as it keeps every file it names.
    static QString keyLibraryPathOf(const QByteArray &request);
    static QByteArray withKeyLibraryPath(const QByteArray &request, const QString &path);

private:
    bool fieldFits(const QByteArray &bytes, const char *what);
    // The key for the seed from the library; empty when it cannot be had.
    QByteArray computeKey(const QByteArray &seed);
    void unloadKeyLibrary();

    bool m_manualKey = false;
    UdsSecurityAccess *m_requestSeedService;
    UdsSecurityAccess *m_sendKeyService;
    QString m_keyLibraryPath;
    QLibrary m_keyLibrary;
    GenerateKeyEx m_keyFunction = nullptr;
    QString m_errorString;
};
