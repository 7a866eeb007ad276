#pragma once

#include "logtocsvconvertor.h"

#include <QDialog>

class IProject;
class QMessageBox;

namespace Ui {
class LogToCsvDialog;
}

// The log-to-CSV tool: picks an ASC or BIN log, converts it beside itself
// and shows the three stages' progress and the outcome.
class LogToCsvDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LogToCsvDialog(IProject *project, QWidget *parent = nullptr);
    ~LogToCsvDialog() override;

    // What the file dialog would give: starts converting that log.
    void convertLog(const QString &fileName);
    QString outputFile() const { return m_outputFile; }

    static QString outcomeText(ConvertFinishedState state, const QString &outputFile);

signals:
    // A message box was opened (window-modal, so the conversion thread's
    // reports keep arriving); for whoever needs to see it.
    void sigMessageShown(QMessageBox *box);

private slots:
    void on_pbImportBinLogFile_clicked();
    void on_pbCancelConvert_clicked();
    void on_pbClose_clicked();

    void currentParseProgress(int value);
    void currentCollectingFrameProgress(int value);
    void currentWriteProgress(int value);
    void convertFinished(ConvertFinishedState state);
    void parseFailed(const QString &title, const QString &text);

private:
    // The log converted and the CSV written beside it.
    void setNames(const QString &fileName);
    void setProgress(const QString &format, int value);
    void showMessage(int icon, const QString &title, const QString &text);

    Ui::LogToCsvDialog *m_ui;
    const QString m_outputSuffix = QStringLiteral(".csv");
    QString m_inputFile;
    QString m_outputFile;
    IProject *const m_project;
    LogToCsvConvertor *m_convertor;
};
