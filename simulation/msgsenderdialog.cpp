#include "msgsenderdialog.h"

#include <project/iproject.h>

MsgSenderDialog::MsgSenderDialog(IProject *project, QWidget *parent)
    : QDialog(parent), m_project(project)
{
    setWindowTitle(tr("Message Sender"));
}
