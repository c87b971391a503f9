#pragma once
// The history in the window: every finished Send recorded off the window's
// thread, the panel that lists them (Ctrl+H), a restore of one into the
// panes and the session, and the comparison of two.

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "history/HistoryEntry.h"
#include "history/HistoryStore.h"
#include "history/HistoryWriter.h"
#include "platform/streams/SysUtils.h"
#include "app/history/CompareWindow.h"

class QLabel;
class QLineEdit;
class QTableView;
class TMemo;
class TReadingTools;
class TSendSession;
class TExchangeTools;
class TIdAntiFreeze;

// The list, newest first, fetched a page at a time as it scrolls.
class THistoryModel : public QAbstractTableModel {
public:
    THistoryModel(THistoryStore& store, QObject* parent);
    void SetFilter(const ByteString& filter);
    void Reload();
    int64_t IdAt(int row) const;
    const THistorySummary* RowAt(int row) const;
    int64_t Total() const noexcept { return FTotal; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    static constexpr int kPage = 200;

private:
    THistoryStore& FStore;
    ByteString FFilter;
    std::vector<THistorySummary> FRows;
    int64_t FTotal = 0;
    bool FMore = false;
};

class THistoryPanel : public QDialog {
    Q_OBJECT
public:
    THistoryPanel(QWidget* parent, THistoryStore& store);

    QTableView* List() const noexcept { return FList; }
    QLineEdit* Filter() const noexcept { return FFilter; }
    QLabel* Status() const noexcept { return FStatus; }
    THistoryModel& Model() noexcept { return *FModel; }
    std::vector<int64_t> SelectedIds() const;
    void Refresh();
    void Say(const QString& text);

    std::function<void(int64_t id)> Restore;
    std::function<void(const std::vector<int64_t>& ids, bool requests)> Compare;
    // Asked before the history is emptied; true: go on.
    std::function<bool()> ConfirmClear;
    // Asked before more than one entry is removed; true: go on.
    std::function<bool(int count)> ConfirmRemove;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RestoreCurrent();
    void RemoveSelected();
    void ClearAll();

    THistoryStore& FStore;
    THistoryModel* FModel;
    QTableView* FList;
    QLineEdit* FFilter;
    QLabel* FStatus;
};

// What the window wires up: the recorder, the panel and the comparisons.
struct THistoryParts {
    QWidget* Window;
    TSendSession* Session;
    TMemo* Request;
    TMemo* Reply;
    TReadingTools* Reading;
    TExchangeTools* Tools;
    TIdAntiFreeze* Hook;
};

class THistory : public QObject {
    Q_OBJECT
public:
    explicit THistory(const THistoryParts& parts, THistoryOptions options = {});
    ~THistory() override;

    void OpenPanel();
    THistoryPanel* Panel() const noexcept { return FPanel; }
    TCompareWindow* LastCompare() const noexcept { return FCompare; }
    // Restores one entry; false (and a line why, or the error box) when it
    // cannot be.
    bool Restore(int64_t id);
    // True while a restore writes the panes: a Send waits for it.
    bool Restoring() const noexcept { return FWriting; }
    // Two entries' replies, or one entry's against the reply pane.
    // requests: the two requests instead of the replies.
    void Compare(const std::vector<int64_t>& ids, bool requests = false);
    // The writer, for tests that wait for it.
    THistoryWriter& Writer() noexcept { return FWriter; }

signals:
    // An entry was written (id > 0) or not.
    void Recorded(qint64 id);

private:
    bool RestoreEntry(int64_t id);
    void CompareEntries(const std::vector<int64_t>& ids, bool requests);
    // A Send started: the request it sends is kept; it finished: recorded.
    void SendStarted();
    void SendFinished();
    THistoryStore& Reader();
    void Note(const QString& text);

    THistoryParts FParts;
    THistoryOptions FOptions;
    THistoryWriter FWriter;
    std::unique_ptr<THistoryStore> FReader;
    QPointer<THistoryPanel> FPanel;
    QPointer<TCompareWindow> FCompare;
    ByteString FRequestAtStart;
    int64_t FStartedMs = 0;
    bool FRestoring = false;
    bool FWriting = false;
    std::shared_ptr<std::atomic<bool>> FClosing = std::make_shared<std::atomic<bool>>(false);
};
