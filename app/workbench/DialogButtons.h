#pragma once
// The accept and cancel buttons of the small dialogs.

#include <QString>

class QDialog;
class QDialogButtonBox;

// acceptText on the accepting one, "Vazgeç" on the other; each wired to the
// dialog's accept or reject.
QDialogButtonBox* AcceptOrCancel(QDialog* dialog, const QString& acceptText);
