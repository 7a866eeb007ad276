/*
 * Turns hex text, typed or loaded from a message file, into raw frames for the project and logs
 * the device's command responses. Both the typed and the file path end in sendMessage(), which
 * converts the text and hands the bytes on, after which the caller opens the response window.
 * Responses reach the dialog the whole time it has a project; one shared flag decides whether they
 * are shown or dropped.
 */
#include "msgsenderdialog.h"
#include "ui_msgsenderdialog.h"

#include "msgfile.h"

#include <device/hextext.h>
#include <device/xcmdframe.h>
#include <project/iproject.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTimer>

Q_LOGGING_CATEGORY(lcMsgSender, "corvane.msgsender")

MsgSenderDialog::MsgSenderDialog(IProject *project, QWidget *parent)
    : QDialog(parent), m_ui(new Ui::MsgSenderDialog), m_project(project)
{
    // setupUi() also connects the on_<object>_<signal> slots by name, so renaming a widget or such
    // a slot breaks its connection without a compile error. msgRaw_returnPressed() does not follow
    // that pattern and is connected by hand below.
    m_ui->setupUi(this);
    m_ui->m_gbPdCmd->hide();
    m_ui->m_cbMsgRaw->lineEdit()->setPlaceholderText(QStringLiteral("08 XX ..."));
    if (m_project) {
        connect(m_project, &Project::halCmdFrameResponse, this, &MsgSenderDialog::handleCmdResponse);
    }
    connect(m_ui->m_cbMsgRaw->lineEdit(), &QLineEdit::returnPressed, this,
            &MsgSenderDialog::msgRaw_returnPressed);
}

MsgSenderDialog::~MsgSenderDialog()
{
    delete m_ui;
}

QComboBox *MsgSenderDialog::messageBox() const
{
    return m_ui->m_cbMsgRaw;
}

QListWidget *MsgSenderDialog::fileList() const
{
    return m_ui->m_lwMsgFile;
}

QPlainTextEdit *MsgSenderDialog::resultView() const
{
    return m_ui->m_pteResult;
}

bool MsgSenderDialog::sendMessage(const QString &text)
{
    // A text without a single hex digit would make an empty device frame:
    // nothing goes out for it, as for an empty text.
    const QByteArray bytes = MsgFile::messageBytes(text);
    if (bytes.isEmpty())
        return false;
    qCDebug(lcMsgSender).noquote() << QStringLiteral("send raw = %1").arg(hexByteString(bytes));
    if (m_project)
        m_project->sendRawData(bytes);
    // True means the text held bytes; it is returned without a project too.
    return true;
}

// Each send opens the window for a second of its own; an earlier send's
// second may close it while a later one's runs.
void MsgSenderDialog::openResponseWindow()
{
    m_ignoreResponses = false;
    // With this as context the timer's call is dropped when the dialog is destroyed first.
    QTimer::singleShot(ResponseWindowMs, this, [this] { m_ignoreResponses = true; });
}

void MsgSenderDialog::handleCmdResponse(QByteArray pdu)
{
    if (m_ignoreResponses)
        return;
    // Bytes 0x08 0x0A are shown as "08 0a", one line per response.
    m_ui->m_pteResult->appendPlainText(QString::fromLatin1(pdu.toHex(' ')));
}

void MsgSenderDialog::on_m_pbSendCmd_clicked()
{
    // Only the first entry of the command box sends anything, the version request.
    if (m_ui->m_cbCmd->currentIndex() != 0)
        return;
    const QByteArray command = XCmdFrame::buildDeviceCmdGetVersion();
    if (command.isEmpty())
        return;
    if (m_project)
        m_project->sendRawData(command);
    openResponseWindow();
}

void MsgSenderDialog::on_m_pbSendMsg_clicked()
{
    // Raising the line edit's own signal gives the button the same path as the Enter key.
    emit m_ui->m_cbMsgRaw->lineEdit()->returnPressed();
}

void MsgSenderDialog::on_m_pbClear_clicked()
{
    m_ui->m_pteResult->clear();
}

void MsgSenderDialog::msgRaw_returnPressed()
{
    sendMessage(m_ui->m_cbMsgRaw->currentText());
    openResponseWindow();
}

void MsgSenderDialog::on_m_pbLoad_clicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open"), QString(), tr("Corvane Message File (*.msg);;All Files (*.*)"));
    if (!path.isEmpty())
        loadMessageFile(path);
}

bool MsgSenderDialog::loadMessageFile(const QString &path)
{
    const MsgFile::Content content = MsgFile::readFile(path);
    // Checked before the list is cleared, so a failed load leaves the earlier messages in place.
    if (!content.error.isEmpty()) {
        qCWarning(lcMsgSender).noquote() << content.error;
        QMessageBox::warning(this, tr("Warning"), content.error);
        return false;
    }
    m_ui->m_lwMsgFile->clear();
    m_ui->m_lwMsgFile->addItems(content.entries);

    QStringList notes;
    // Counts only lines that made it into the list: a long line past MaxEntries is reported as
    // left out instead.
    if (content.cutLines == 1)
        notes << tr("1 line longer than %1 characters was cut.").arg(MsgFile::MaxLineLength);
    else if (content.cutLines > 1)
        notes << tr("%1 lines longer than %2 characters were cut.")
                     .arg(content.cutLines)
                     .arg(MsgFile::MaxLineLength);
    // A file with 10003 non-empty lines loads 10000 and reports 3.
    if (content.droppedLines > 0)
        notes << tr("Only the first %1 messages were loaded; %2 more lines were left out.")
                     .arg(MsgFile::MaxEntries)
                     .arg(content.droppedLines);
    if (content.truncated)
        notes << tr("Only the first %1 MB were read.").arg(MsgFile::MaxFileSize / (1024 * 1024));
    if (!notes.isEmpty()) {
        const QString text = notes.join(QLatin1Char('\n'));
        qCWarning(lcMsgSender).noquote() << text;
        QMessageBox::warning(this, tr("Warning"), text);
    }
    return true;
}

void MsgSenderDialog::on_m_lwMsgFile_itemDoubleClicked(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString message = MsgFile::messagePart(item->text());
    // A row that starts with a double quote is all comment: nothing is sent and no window opens.
    if (message.isEmpty())
        return;
    sendMessage(message);
    openResponseWindow();
}

void MsgSenderDialog::on_pbSendFile_clicked()
{
    // Rows go out in list order with no pause between them; the window opens once, after the last.
    for (int row = 0; row < m_ui->m_lwMsgFile->count(); ++row) {
        const QString message = MsgFile::messagePart(m_ui->m_lwMsgFile->item(row)->text());
        if (!message.isEmpty())
            sendMessage(message);
    }
    openResponseWindow();
}
