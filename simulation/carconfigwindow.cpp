/*
 * The dialog around the cyclic sender: it ties the chosen file, the parameter dialog and the start
 * button to a CarConfigSender it owns. The parameter dialog is created at the first load and then
 * reused, and the sender asks it for each value through a callback while a block is built. The
 * sending functions here only forward to the sender.
 */
#include "carconfigwindow.h"

#include "ui_carconfigwindow.h"

#include "carconfigdialog.h"
#include "carconfigsender.h"

#include <project/iproject.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

namespace {

// The folder of the last chosen file, kept for the whole program run.
QString &lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

CarConfigWindow::CarConfigWindow(IProject *project, QWidget *parent)
    : QDialog(parent), ui(new Ui::CarConfigWindow), m_project(project),
      m_sender(new CarConfigSender(project, CarConfigSender::programCounters(), this))
{
    // setupUi() also connects the on_..._clicked slots by their names, so renaming one breaks its
    // button without a compile error.
    ui->setupUi(this);
    ui->leCarCfgPath->setReadOnly(true);
    // m_configDialog is read at each call, so a dialog created later is used. Until then each
    // parameter is 0, and the sending can already be started.
    m_sender->setValueSource([this](quint32 number) {
        return m_configDialog ? m_configDialog->paramValue(number) : 0u;
    });
}

CarConfigWindow::~CarConfigWindow()
{
    // The project deletes its windows as it closes: no tick may follow.
    m_sender->timer()->stop();
    delete ui;
}

void CarConfigWindow::on_pbLoadCarCfg_clicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open .carconfig or .vsysvar file"), lastFolder(),
        tr("Car Cofnig File (*.%1);;Car Cofnig File (*.%2);;All Files (*.*)")
            .arg(QStringLiteral("carconfig"), QStringLiteral("vsysvar")));
    if (path.isEmpty())
        return;
    loadCarConfigFile(path);
}

void CarConfigWindow::loadCarConfigFile(const QString &path)
{
    // Folder and path are set before the load, so they change even when the file cannot be read.
    lastFolder() = QFileInfo(path).absolutePath();
    ui->leCarCfgPath->setText(path);
    if (!m_configDialog)
        m_configDialog = new CarConfigDialog(this);
    // A file that cannot be read leaves the dialog empty, saying why.
    m_configDialog->loadFile(path);
    m_configDialog->show();
}

void CarConfigWindow::on_pbSetupCarCfg_clicked()
{
    if (!m_configDialog) {
        QMessageBox::information(this, tr("Warning"), tr("Please load the car config file first"),
                                 QMessageBox::Ok);
        return;
    }
    m_configDialog->show();
}

void CarConfigWindow::on_pbStart_clicked()
{
    // The caption names what the next click does.
    ui->pbStart->setText(m_sender->toggle() ? tr("Stop") : tr("Start"));
}

void CarConfigWindow::sendCarConfig()
{
    // Moves the sender's block counters on just as a timer tick does, also while the sending is
    // stopped.
    m_sender->sendCarConfig();
}

bool CarConfigWindow::updateFrMsgSignal(const QString &frameName, const QStringList &signalNames,
                                        const QList<double> &values)
{
    return m_sender->updateFrMsgSignal(frameName, signalNames, values);
}

bool CarConfigWindow::disableCarConfig(const QString &frameName)
{
    return m_sender->disableCarConfig(frameName);
}
