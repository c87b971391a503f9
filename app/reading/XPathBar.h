#pragma once
// The XPath bar, in its own room above the reply pane's text like the find
// bar: an expression with the last expressions used, and its result at once
// below it. For a node set its count and each node's line:column and text,
// Enter and F3 stepping through them in the pane, each marked at its exact
// bytes; for a string, number or boolean its value. The query reads the
// pane's own text (the reply with its line breaks made uniform, which
// changes no node and no line:column); that text is parsed once per reply,
// off the window's thread when it is large, with a cancel. In the formatted
// view the same query runs over the formatted text too, whose nodes are the
// reply's in the same order (only whitespace between elements differs), so
// the marks fall on the formatted text's bytes. The work itself is done in
// query/.

#include <QCoreApplication>
#include <QFrame>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/window/BackgroundJob.h"
#include "reply/query/ReplyQuery.h"
#include "reply/format/ViewRuns.h"

class QComboBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QKeyEvent;
class QToolButton;
class TMemo;

// The reply behind a reply pane that shows it only up to a zero byte: its
// size and how to make its text whole, line breaks made uniform as the
// pane's are, so every node keeps its place in the pane. Make may run off
// the window's thread.
struct TWholeReply {
    size_t Bytes = 0;
    std::function<std::string()> Make;
};

class TXPathBar : public QFrame {
    Q_DECLARE_TR_FUNCTIONS(TXPathBar)

public:
    explicit TXPathBar(TMemo* pane);
    ~TXPathBar() override;

    void Open();
    void Close();
    bool IsOpen() const noexcept { return FOpen; }
    // Runs the expression in the field (parsing the reply first if need be).
    void Run();
    // The next or previous node of the result, round at either end.
    void Step(bool backwards);
    bool Parsing() const noexcept { return FParsing.Running(); }
    void CancelParse();
    // The pane shows another text (the formatted view on or off, or
    // formatted anew): the marks follow it.
    void ShownChanged();

    QComboBox* Expression() const noexcept { return FExpr; }
    QListWidget* Results() const noexcept { return FList; }
    QString ResultText() const;
    const TQueryResult& Result() const noexcept { return FResult; }
    int Current() const noexcept { return FCurrent; }

    // The marked nodes within [from, to) of the pane, apart and sorted, and
    // which one is current.
    void VisibleMarks(uint64_t from, uint64_t to, std::vector<TSpan>& out, size_t& current) const;
    // Called when the marks or the current one changed.
    std::function<void()> MarksChanged;
    // Called when the bar was used (F3 then steps here).
    std::function<void()> Used;
    // Asked when the reply is parsed anew: what to read instead of the
    // pane's text (an empty Make: the pane's text is all there is).
    std::function<TWholeReply()> WholeReply;
    // The tree read is the whole reply behind a pane cut at a zero byte.
    bool ReadsWholeReply() const noexcept { return FDoc && FDocWhole; }

    // Replies up to this size are parsed at once; larger ones on a worker.
    static constexpr size_t kAtOnceBytes = 1u << 20;
    // Expressions kept in the field's list.
    static constexpr int kHistory = 20;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct TParse;

    bool eventFilter(QObject* watched, QEvent* event) override;
    // Enter in the field: runs a new expression, else steps to the next node.
    void EnterPressed(bool backwards);
    // Runs the last expression run, parsing first what is not parsed yet.
    void Evaluate();
    void Parsed(const TParse& job);
    // The trees the job made become the bar's.
    void Take(const TParse& job);
    // True (and told) when the job's tree could not be made.
    bool Failed(const TParse& job);
    void Query();
    void Show();
    void Select(int index);
    void Remember(const QString& expr);
    void Forget();
    // No expression any more: no result, nothing marked (the parsed reply stays).
    void ClearResult();
    // The nodes at their places in what the pane shows; null when they are
    // not known there (yet).
    const std::vector<TQueryNode>* Shown() const;

    TMemo* const FPane;
    bool FOpen = false;
    QComboBox* FExpr;
    QLabel* FSummary;
    QToolButton* FPrev;
    QToolButton* FNext;
    QToolButton* FClose;
    QFrame* FBusy;
    QProgressBar* FProgress;
    QToolButton* FCancel;
    QListWidget* FList;

    std::shared_ptr<const TReplyDocument> FDoc;  // of the pane's current text, or of the whole reply
    bool FDocWhole = false;                       // FDoc is of the whole reply
    bool FOwnChanged = false;  // the pane's own text changed since the last TextChanged
    std::shared_ptr<const TReplyDocument> FShownDoc;  // of the formatted text shown
    TQueryResult FShownResult;
    // The parse under way, over copies of the texts: the parser cannot stop
    // midway, so a cancelled one ends on its own, unheeded.
    TBackgroundJob<void> FParsing;
    QString FRan;                         // the expression of FResult
    bool FHaveResult = false;
    TQueryResult FResult;
    int FCurrent = -1;
    int FKeep = 0;  // the node to make current when the result comes
    bool FRemembering = false;  // the field's list is being reordered
};
