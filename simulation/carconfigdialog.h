#pragma once

#include "carconfigparam.h"

#include <QDialog>

class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QScrollArea;

// The car configuration parameter set as a scrolling list of parameters,
// each with its allowed values and their descriptions. The window asks it
// for the chosen values on every send; OK writes the set to its INI file,
// but only a set that was read from a file: after a load that failed, the
// set is empty, and writing it would empty the user's file.
class CarConfigDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CarConfigDialog(QWidget *parent = nullptr);

    // Replaces the set with the file's contents (format by the name's
    // ending). False when the file could not be read whole: the set is then
    // empty and the dialog says why. An empty path changes nothing.
    bool loadFile(const QString &path);
    // The chosen value of a parameter, 0 when it has none that is valid.
    quint32 paramValue(quint32 number) const;

    const CarConfigParamSet &params() const { return m_params; }
    QString settingsPath() const { return m_settingsPath; }
    // Why the last load failed, empty after a good one.
    QString errorString() const { return m_error; }
    // What the last OK came to when it wrote nothing, empty otherwise.
    QString saveMessage() const;

    void rebuildContents();

private slots:
    void on_buttonBox_accepted();

private:
    void setupUi();
    void showSaveMessage(const QString &text);

    CarConfigParamSet m_params;
    QString m_settingsPath = QStringLiteral("config.ini");
    QString m_error;
    // Why the set must not be written, empty when it may: nothing has
    // been loaded, or the last load read no set.
    QString m_notWritable;

    QGridLayout *m_gridLayout = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QDialogButtonBox *m_buttonBox = nullptr;
    QLabel *m_saveMessage = nullptr;
};
