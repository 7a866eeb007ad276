#pragma once

#include <QDialog>

class IProject;

// The raw message sender. This holds what the project relies on: it is
// built with the project and listens to the device's command replies.
class MsgSenderDialog : public QDialog
{
    Q_OBJECT

public:
    MsgSenderDialog(IProject *project, QWidget *parent = nullptr);

private:
    IProject *const m_project;
};
