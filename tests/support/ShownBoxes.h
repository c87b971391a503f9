#pragma once
// The window's message boxes as the Qt test main records them: every box
// shown, in order, never on screen.

#include <QMessageBox>
#include <QString>

#include <vector>

struct ShownBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon;
    QString details;  // under the details button
};
extern std::vector<ShownBox> gShownBoxes;
