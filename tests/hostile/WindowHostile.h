#pragma once

#include <QMessageBox>
#include <QString>

#include <vector>

struct TRecordedBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
};
extern std::vector<TRecordedBox> gRecordedBoxes;  // every box shown, in order
