#include "carconfigwindow.h"

#include "ui_carconfigwindow.h"

#include <project/iproject.h>

#include <QDebug>

CarConfigWindow::CarConfigWindow(IProject *project, QWidget *parent)
    : QDialog(parent), ui(new Ui::CarConfigWindow), m_project(project)
{
    ui->setupUi(this);
    ui->leCarCfgPath->setReadOnly(true);
}

CarConfigWindow::~CarConfigWindow()
{
    delete ui;
}

void CarConfigWindow::on_pbLoadCarCfg_clicked()
{
    qDebug() << "CarConfigWindow: load";
}

void CarConfigWindow::on_pbSetupCarCfg_clicked()
{
    qDebug() << "CarConfigWindow: setup";
}

void CarConfigWindow::on_pbStart_clicked()
{
    qDebug() << "CarConfigWindow: start";
}
