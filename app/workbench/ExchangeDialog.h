#pragma once
// The last exchange as it went over the wire.

#include <QCoreApplication>
#include <QDialog>

class QPushButton;
class TMemo;
class TSendSession;

// The last exchange as it went: the request as sent, every reply head as
// received, and the cookie store with a button that empties it. Read-only.
class TExchangeDialog : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(TExchangeDialog)
public:
    TExchangeDialog(QWidget* parent, TSendSession& session);
    void Refresh();

    TMemo* Request;
    TMemo* Replies;
    TMemo* Cookies;
    QPushButton* ClearCookies;

private:
    TSendSession& FSession;
};
