#pragma once

#include "servicemodel.h"

#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QMultiHash>
#include <QObject>
#include <QString>
#include <QVector>

#include <array>

class QDomElement;
struct CddDocumentIndex;

// Debug lines of the CDD reader and its catalogue model.
Q_DECLARE_LOGGING_CATEGORY(lcCdd)

struct CddDataType
{
    QString name;
    QString id;
    int bitLength = 0;
    QString encoding;
    int minSize = 0;
    int maxSize = 0;
    QHash<int, QString> texts;
    QString byteOrder;
    QString unit;
    // A data type without a "COMP" has no scaling: the identity.
    double factor = 1.0;
    double offset = 0.0;
};

struct CddParameter
{
    QString name;
    int bitPosition = 0;
    int bitLength = 0;
    QString byteOrder;
    double factor = 1.0;
    double offset = 0.0;
    int minSize = 0;
    int maxSize = 0;
    QString unit;
    QHash<int, QString> texts;
};

struct CddDid
{
    int id = 0;
    QString name;
    int byteLength = 0;
    QVector<CddParameter> parameters;
};

struct CddRoutineService
{
    QString routineId;
    QString serviceName;
    QString fullName;
};

struct CddRoutine
{
    QString id;
    QString name;
    QList<CddRoutineService> services;
};

struct CddDtc
{
    int rawId = 0;
    // The DTC code: P, C, B or U and four upper-case hex digits ("C1512").
    QString mainId;
    // The failure type byte as two upper-case hex digits ("34").
    QString subId;
    QString ftbText;
    QString text;
};

struct CddEcuAttribute
{
    QString name;
    QString value;
    QString description;
};

// The diagnostic description of one ECU read from a CDD file: data types,
// DIDs, routines, DTCs, communication attributes, negative response codes
// and the catalogue of ready-made requests in nine lists.
class CddData : public QObject
{
    Q_OBJECT

public:
    static const int EcuAttributeCount = 29;
    using EcuAttributes = std::array<CddEcuAttribute, EcuAttributeCount>;
    // The catalogue lists, in the order the catalogue shows them.
    enum ServiceList {
        Sessions, Identification, SecurityAccess, DtcSetting, Routine,
        CommunicationControl, EcuReset, FaultMemory, TesterPresent, ServiceListCount
    };
    // Files above this size are refused before anything is read from them.
    static const qint64 MaxFileSize = 64 * 1024 * 1024;

    // The names of the attribute positions and of the catalogue categories.
    static const std::array<const char *, EcuAttributeCount> ecuAttributeNames;
    static const std::array<const char *, ServiceListCount> serviceListNames;

    explicit CddData(QObject *parent = nullptr);
    ~CddData() override;

    static CddData *instance();

    // Reads the file. On success everything read before is replaced; on any
    // failure the store describes no file (isLoaded false, every table
    // empty), so nothing of an earlier ECU passes for this file's.
    void parseCddFile(const QString &path);
    bool isLoaded() const { return m_loaded; }
    // Why the last parse failed, for the user; empty after a success.
    QString errorString() const { return m_error; }

    EcuAttributes ecuAttributes() const { return m_tables.ecuAttributes; }
    void clearServiceLists();

    QList<ServiceRecord> serviceList(ServiceList list) const { return m_tables.services[list]; }
    QList<ServiceRecord> sessionServices() const { return serviceList(Sessions); }
    QList<ServiceRecord> identificationServices() const { return serviceList(Identification); }
    QList<ServiceRecord> securityAccessServices() const { return serviceList(SecurityAccess); }
    QList<ServiceRecord> dtcSettingServices() const { return serviceList(DtcSetting); }
    QList<ServiceRecord> routineServices() const { return serviceList(Routine); }
    QList<ServiceRecord> communicationControlServices() const { return serviceList(CommunicationControl); }
    QList<ServiceRecord> ecuResetServices() const { return serviceList(EcuReset); }
    QList<ServiceRecord> faultMemoryServices() const { return serviceList(FaultMemory); }
    QList<ServiceRecord> testerPresentServices() const { return serviceList(TesterPresent); }

    // One id may hold several data types; value() gives the one read last.
    QMultiHash<QString, CddDataType> dataTypes() const { return m_tables.dataTypes; }
    QVector<CddDid> dids() const { return m_tables.dids; }
    QVector<CddRoutine> routines() const { return m_tables.routines; }
    QHash<int, QString> ftbTexts() const { return m_tables.ftbTexts; }
    QHash<int, QString> negativeResponseCodes() const { return m_tables.negativeResponseCodes; }
    QList<CddDtc> dtcs() const { return m_tables.dtcs; }
    QHash<QString, QString> attributeCategories() const { return m_tables.attributeCategories; }

    // The DTC code and failure type texts of a DTC number.
    static QString dtcCodeText(int rawId);
    static QString dtcFailureTypeText(int rawId);
    // The routine control type a routine service's name stands for.
    static quint8 routineControlType(const QString &serviceName);

    // Element rules shared by the readers.
    static QString nameText(const QDomElement &element);
    static QString recordText(const QDomElement &element);
    static QString childText(const QDomElement &element, const QString &a, const QString &b);
    static QString staticValue(const QDomElement &element);
    static QDomElement findByName(const QDomElement &node, const QString &tag, const QString &text);

signals:
    void sigCddIsLoaded(bool state);

private:
    struct Tables
    {
        QMultiHash<QString, CddDataType> dataTypes;
        QVector<CddDid> dids;
        QVector<CddRoutine> routines;
        QHash<int, QString> ftbTexts;
        QHash<int, QString> negativeResponseCodes;
        QList<CddDtc> dtcs;
        QHash<QString, QString> attributeCategories;
        EcuAttributes ecuAttributes;
        std::array<QList<ServiceRecord>, ServiceListCount> services;
    };

    // Refuses what must not reach the DOM parser; returns the error text.
    static QString checkContent(const QByteArray &content);
    void fail(const QString &logText, const QString &userText);

    // Description tables (cddreader.cpp).
    static void readDataTypes(const CddDocumentIndex &doc, Tables &tables);
    static QHash<QString, CddDataType> readDataTypeList(const QDomElement &dataTypes, const QString &tag);
    static QHash<int, QString> readTextMap(const QDomElement &element);
    static void loadDids(const CddDocumentIndex &doc, Tables &tables);
    static CddDid readDid(const QDomElement &instance, const Tables &tables);
    static CddParameter readParameter(const QDomElement &dataObject, int bitPosition, const Tables &tables);
    static void readRoutines(const CddDocumentIndex &doc, Tables &tables);
    static void readFtbTexts(const CddDocumentIndex &doc, Tables &tables);
    static void readDtcs(const CddDocumentIndex &doc, Tables &tables);
    static void readEcuAttributes(const CddDocumentIndex &doc, Tables &tables);
    static void parseItemEcuInfo(bool enumeration, const QDomElement &element,
                                 CddEcuAttribute &record, const QString &name);
    static void readAttributeCategories(const CddDocumentIndex &doc, Tables &tables);
    static void readNegativeResponseCodes(const CddDocumentIndex &doc, Tables &tables);

    // The service catalogue (cddreader_services.cpp).
    static void loadServices(const CddDocumentIndex &doc, Tables &tables);
    static void readSessions(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list);
    static void readIdentification(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list);
    static void readSecurityAccess(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list);
    static void readDtcSetting(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list);
    static void readRoutineControl(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list);
    static void readCommunicationControl(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list);
    static void readEcuReset(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list);
    static void readFaultMemory(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list);
    static void readTesterPresent(const CddDocumentIndex &doc, const QDomElement &element,
                  QList<ServiceRecord> &list);

    bool m_loaded = false;
    Tables m_tables;
    QString m_error;
};
