#pragma once

#include <QObject>
#include <QString>

// The folders in which the user last chose a file of each kind, so that file
// dialogs open where the user left off. One instance, built on first use,
// loaded then and saved when the process exits (a crashed run saves nothing).
//
// Contract for users: pass the member for the kind of file as the dialog's
// start folder; after a non-empty answer set it to QFileInfo(answer).path().
class AppConfig : public QObject
{
    Q_OBJECT

public:
    static AppConfig *instance();

    // The program uses instance(); the constructor loads, the destructor saves.
    explicit AppConfig(QObject *parent = nullptr);
    ~AppConfig() override;

    void load();
    void save();

    // The folder of the log the user last chose or opened; empty while
    // there was none. logFilePath alone cannot tell: it holds the home
    // folder before any log, where a file dialog opens.
    QString lastLogFolder() const;
    void setLastLogFolder(const QString &folder);

    QString cddFilePath;
    QString projectConfigPath;
    QString secAccFuncBlockScriptPath;
    QString logFilePath;
    QString dbcFilePath;
    QString ldfFilePath;
    QString fibexFilePath;
    QString downloadFuncBlockFilePath;
    // The native settings store is that of "VELK"/"Corvane", not the names
    // main() gives the application.
    QString organisationName;
    QString applicationName;

private:
    bool m_logFolderUsed = false;  // stored by a run before, or set by setLastLogFolder
    QString m_logFolderDefault;    // what logFilePath held when loaded without a stored value
};
