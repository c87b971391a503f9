#pragma once
// The endpoint: the dialog that chooses it from the last ones used, and
// the list of those kept in the settings.

#include <QCoreApplication>
#include <QDialog>
#include <QStringList>

#include "platform/streams/SysUtils.h"

class QComboBox;
class QLabel;

constexpr int kEndpointHistory = 10;

// The endpoint, from an editable list of the last ones used; checked by the
// client's URL parser before it is taken.
class TEndpointDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TEndpointDialog)
public:
    TEndpointDialog(QWidget* parent, const QStringList& history, const QString& current);
    void accept() override;

    QComboBox* Url;
    QLabel* Problem;  // the parser's message
    ByteString Chosen;
};

// The endpoint at start: TESSAVO_ENDPOINT when set, then the last one chosen
// (when the client takes it), then the built-in one.
ByteString StartEndpoint(const QStringList& history);

// history with url in front, once, at most kEndpointHistory long.
QStringList WithEndpoint(QStringList history, const QString& url);
