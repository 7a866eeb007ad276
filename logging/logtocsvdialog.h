#pragma once

#include <QDialog>

class IProject;

// The log-to-CSV converter, run modally for the time of one conversion.
class LogToCsvDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LogToCsvDialog(IProject *project, QWidget *parent = nullptr);

private:
    IProject *const m_project;
};
