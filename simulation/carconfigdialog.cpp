/*
 * Builds a settings dialog around one parameter set, m_params, which loading replaces, the combo
 * boxes edit in place and OK writes out as INI. Each load also settles where OK writes and whether
 * it may write at all, then rebuilds the scrolled list from the new set. An edit reaches m_params
 * as soon as a combo box changes, so paramValue() reports it without waiting for OK.
 */
#include "carconfigdialog.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

CarConfigDialog::CarConfigDialog(QWidget *parent) : QDialog(parent)
{
    setupUi();
    // Connects the button box to on_buttonBox_accepted() by object name, so it has to follow
    // setupUi(), which creates the child named "buttonBox".
    QMetaObject::connectSlotsByName(this);
}

void CarConfigDialog::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CarConfigDialog"));
    resize(425, 634);
    setSizeGripEnabled(true);
    m_gridLayout = new QGridLayout(this);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setObjectName(QStringLiteral("scrollArea"));
    m_scrollArea->setWidgetResizable(true);
    auto *contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(0, 0, 401, 575);
    m_scrollArea->setWidget(contents);
    m_gridLayout->addWidget(m_scrollArea, 0, 0);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);
    m_gridLayout->addWidget(m_buttonBox, 1, 0);
    m_saveMessage = new QLabel(this);
    m_saveMessage->setObjectName(QStringLiteral("saveMessage"));
    m_saveMessage->setWordWrap(true);
    m_saveMessage->hide();
    m_gridLayout->addWidget(m_saveMessage, 2, 0);
    // Until loadFile() clears this text, OK shows it and stops before writing.
    m_notWritable = tr("Nothing was written: no car configuration file has been loaded.");
    // Choices take effect at once (the window sends them on its next
    // tick), so Cancel has nothing to undo: it only closes the dialog.
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setWindowTitle(tr("Car Config---Settings"));
}

bool CarConfigDialog::loadFile(const QString &path)
{
    if (path.isEmpty())
        return true;
    m_params.clear();
    CarConfigFile::Result result = CarConfigFile::load(path);
    // Only an INI file that loaded well becomes the save target. After a.ini and then b.vsysvar,
    // OK writes the set from b.vsysvar into a.ini.
    if (result.ok && CarConfigFile::formatOf(path) == CarConfigFile::Format::Ini)
        m_settingsPath = path;
    m_params = std::move(result.params);
    m_error = result.error;
    if (!result.ok) {
        qDebug() << "CarConfigDialog::loadFile" << m_error;
        m_notWritable = tr("Nothing was written: %1").arg(m_error);
    } else if (CarConfigFile::formatOf(path) == CarConfigFile::Format::Xlsx
               || CarConfigFile::formatOf(path) == CarConfigFile::Format::None) {
        // These formats load without error but with an empty set, so loadFile() still returns true
        // while OK stays blocked.
        m_notWritable = tr("Nothing was written: no car configuration was read from %1.")
                            .arg(QFileInfo(path).fileName());
    } else {
        m_notWritable.clear();
    }
    // A message left by an earlier OK would not apply to the newly loaded set.
    showSaveMessage(QString());
    // Also after a failed read: the previous file's parameters must not
    // stay on screen without an entry behind them.
    rebuildContents();
    return result.ok;
}

quint32 CarConfigDialog::paramValue(quint32 number) const
{
    return CarConfigFile::paramValue(m_params, number);
}

void CarConfigDialog::rebuildContents()
{
    // takeWidget() hands ownership back to the caller, so the old page is deleted here, and its
    // combo boxes and their connections go with it.
    delete m_scrollArea->takeWidget();

    auto *contents = new QWidget();
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *layout = new QVBoxLayout(contents);
    if (!m_error.isEmpty()) {
        auto *error = new QLabel(m_error, contents);
        error->setObjectName(QStringLiteral("loadError"));
        error->setWordWrap(true);
        layout->addWidget(error);
    }
    for (const CarConfigParam &param : qAsConst(m_params)) {
        auto *group = new QGroupBox(
            QStringLiteral("%1 - %2").arg(param.number, param.itemName), contents);
        auto *row = new QHBoxLayout(group);
        auto *valueBox = new QComboBox(group);
        valueBox->setMaximumWidth(60);
        // The change handler below reads the number back from this name to find the map entry.
        valueBox->setObjectName(param.number);
        valueBox->addItems(param.values);
        auto *infoBox = new QComboBox(group);
        infoBox->setMaximumWidth(480);
        infoBox->addItems(param.infos);
        row->addWidget(valueBox);
        row->addWidget(infoBox);

        // With values 0, 5, 9 and a current value of 5, both boxes go to index 1. A value missing
        // from the list gives -1 and stays in the set as loaded, and paramValue() returns 0 for
        // it.
        const int chosen = param.values.indexOf(param.currentValue);
        if (chosen >= 0) {
            valueBox->setCurrentIndex(chosen);
            infoBox->setCurrentIndex(chosen);
        }
        // Connected after the initial selection, so filling the boxes does not write to m_params.
        // The entry is looked up by key on each change, so no pointer into the map is held.
        connect(valueBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, valueBox, infoBox](int index) {
                    infoBox->setCurrentIndex(index);
                    const auto it = m_params.find(CarConfigFile::keyOf(valueBox->objectName()));
                    if (it != m_params.end())
                        it->currentValue = valueBox->currentText();
                });
        // The two boxes drive each other without looping, because setting an index that is already
        // current emits no signal.
        connect(infoBox, QOverload<int>::of(&QComboBox::currentIndexChanged), valueBox,
                &QComboBox::setCurrentIndex);
        layout->addWidget(group);
    }
    layout->addStretch();
    // The scroll area takes ownership of the page, which needs its layout in place before this
    // call.
    m_scrollArea->setWidget(contents);
}

QString CarConfigDialog::saveMessage() const
{
    return m_saveMessage->text();
}

void CarConfigDialog::showSaveMessage(const QString &text)
{
    m_saveMessage->setText(text);
    m_saveMessage->setVisible(!text.isEmpty());
}

// A refused or failed write leaves the dialog open with the reason shown, and only a successful
// one hides it.
void CarConfigDialog::on_buttonBox_accepted()
{
    if (!m_notWritable.isEmpty()) {
        showSaveMessage(m_notWritable);
        return;
    }
    QString error;
    if (!CarConfigFile::writeIni(m_settingsPath, m_params, &error)) {
        qDebug() << "CarConfigDialog: cannot write" << m_settingsPath << error;
        showSaveMessage(error);
        return;
    }
    showSaveMessage(QString());
    hide();
}
