/*
 * Runs a log-to-CSV conversion from a dialog. A picked log's name goes to the convertor, whose
 * signals come back to the slots that fill one progress bar and open message boxes. The two file
 * names are shared state: they are set when a log is picked and again when its conversion starts,
 * so the closing message reads the right output path. The convertor must be destroyed before the
 * form.
 */
#include "logtocsvdialog.h"

#include "ui_logtocsvdialog.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

LogToCsvDialog::LogToCsvDialog(IProject *project, QWidget *parent)
    : QDialog(parent), m_ui(new Ui::LogToCsvDialog), m_project(project)
{
    // The on_pb..._clicked slots have no connect call here: setupUi wires them by object name, so
    // renaming a button or its slot silently disconnects it.
    m_ui->setupUi(this);
    // A queued signal between threads can carry this enum only once its type is registered, so
    // this comes before the connections.
    qRegisterMetaType<ConvertFinishedState>("ConvertFinishedState");
    m_convertor = new LogToCsvConvertor(m_project, this);
    connect(m_convertor, &LogToCsvConvertor::sigCurrentParseProgress, this,
            &LogToCsvDialog::currentParseProgress);
    connect(m_convertor, &LogToCsvConvertor::sigCollectingFrameProgress, this,
            &LogToCsvDialog::currentCollectingFrameProgress);
    connect(m_convertor, &LogToCsvConvertor::sigCurrentWriteProgress, this,
            &LogToCsvDialog::currentWriteProgress);
    connect(m_convertor, &LogToCsvConvertor::sigConvertFinished, this,
            &LogToCsvDialog::convertFinished);
    connect(m_convertor, &LogToCsvConvertor::sigParseFailed, this, &LogToCsvDialog::parseFailed);
    // Imports queue behind a running conversion: each outcome names the
    // file of the conversion it ends, not the last one imported.
    connect(m_convertor, &LogToCsvConvertor::sigConvertStarted, this,
            [this](const QString &logName) { setNames(logName); });
}

LogToCsvDialog::~LogToCsvDialog()
{
    // The converter waits for a running conversion; it must go while the
    // form it reports to still exists.
    delete m_convertor;
    delete m_ui;
}

QString LogToCsvDialog::outcomeText(ConvertFinishedState state, const QString &outputFile)
{
    switch (state) {
    case StoppedParsing: return tr("Stopped Parsing!");
    case StoppedCollecting: return tr("Stopped Collecting!");
    case StoppedWriting: return tr("Stopped Writing!");
    case WriteCsvFailed: return tr("Write Csv Failed!");
    case ConvertSucceeded: return tr("Output file is %1").arg(outputFile);
    }
    return QString();
}

void LogToCsvDialog::setNames(const QString &fileName)
{
    m_inputFile = fileName;
    const QFileInfo info(fileName);
    // baseName stops at the first dot: /logs/run.1.asc gives /logs/run.csv.
    m_outputFile = info.absolutePath() + QLatin1Char('/') + info.baseName() + m_outputSuffix;
}

void LogToCsvDialog::convertLog(const QString &fileName)
{
    setNames(fileName);
    // The name goes ahead of the start request, which carries no name of its own.
    m_convertor->setInputLogName(m_inputFile);
    m_convertor->startConvert();
}

void LogToCsvDialog::on_pbImportBinLogFile_clicked()
{
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Open Log file"), QDir::currentPath(), tr("Corvane Log Files(*.bin *.asc)"));
    // The name is empty when the user cancels the file dialog.
    if (!fileName.isEmpty())
        convertLog(fileName);
}

void LogToCsvDialog::on_pbCancelConvert_clicked() { m_convertor->cancelConvert(); }

void LogToCsvDialog::on_pbClose_clicked() { close(); }

void LogToCsvDialog::setProgress(const QString &format, int value)
{
    m_ui->progressBar->setFormat(format);
    m_ui->progressBar->setValue(value);
}

void LogToCsvDialog::currentParseProgress(int value)
{
    // QProgressBar replaces just %p, %v and %m in its format, so the plain percent sign after the
    // number stays as written.
    const QString text = tr("Parsing log file ... %1%").arg(value);
    qDebug().noquote() << text;
    setProgress(text, value);
}

void LogToCsvDialog::currentCollectingFrameProgress(int value)
{
    setProgress(tr("Collecting log Frame ... %1%").arg(value), value);
}

void LogToCsvDialog::currentWriteProgress(int value)
{
    setProgress(tr("Writing to file ... %1%").arg(value), value);
}

void LogToCsvDialog::convertFinished(ConvertFinishedState state)
{
    showMessage(QMessageBox::Information, tr("Convert Info:"), outcomeText(state, m_outputFile));
}

void LogToCsvDialog::parseFailed(const QString &title, const QString &text)
{
    showMessage(QMessageBox::Warning, title, text);
}

void LogToCsvDialog::showMessage(int icon, const QString &title, const QString &text)
{
    // open() returns at once, unlike exec(), and the box deletes itself when closed, so a receiver
    // of sigMessageShown must not keep the pointer past that.
    auto *box = new QMessageBox(QMessageBox::Icon(icon), title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    emit sigMessageShown(box);
}
