#pragma once
// The window's reading tools: the reply pane's formatted view and the find
// bar of the focused pane; the window's command table triggers them. The
// work itself is done below, in xmlview/ and find/.

#include <QCoreApplication>
#include <QFrame>
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "app/window/BackgroundJob.h"
#include "reply/find/TextFind.h"
#include "reply/format/ViewRuns.h"
#include "reply/format/XmlFormat.h"

class TXPathBar;
struct TWholeReply;

class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
class TMemo;

// The formatted view of one pane. While on, the pane shows a formatted,
// read-only copy of its own text; off, its own text with its caret again.
class TFormattedView : public QObject {
    Q_DECLARE_TR_FUNCTIONS(TFormattedView)

public:
    explicit TFormattedView(TMemo* pane);
    ~TFormattedView() override;

    bool On() const noexcept { return FOn; }
    void SetOn(bool on);
    void Toggle() { SetOn(!FOn); }

    // Around a change of the pane's own text (a reply being shown): nothing
    // reads it meanwhile, and a view that is on formats the new text after.
    void Hold();
    // replaced: the pane got a new text while held.
    void Release(bool replaced);

    // Stops a formatting under way and waits for its worker (before the
    // pane goes).
    void Shutdown();

    bool Formatting() const noexcept { return FFormatting.Running(); }
    // Percent done of the formatting under way.
    int Progress() const;
    // The colour runs of what the pane shows, empty when not formatted.
    const std::vector<TXmlColourRun>& Runs() const noexcept { return FRuns; }
    // The line under the pane: progress, or where the reply is not well-formed.
    QString StatusText() const;
    // Called when what the pane shows has changed.
    std::function<void()> ShownChanged;

    // Replies up to this size are formatted at once; larger ones on a worker.
    static constexpr size_t kAtOnceBytes = 1u << 20;

private:
    struct TJob;

    void Start();
    void Finished(std::shared_ptr<TJob> job);
    void Show(TJob& job);
    void ShowStatus(const QString& text, bool error);
    void Place();
    bool eventFilter(QObject* watched, QEvent* event) override;

    TMemo* const FPane;
    bool FOn = false;
    bool FHeld = false;
    bool FUtf8Before = false;
    std::vector<TXmlColourRun> FRuns;
    // The formatting off the window's thread: it reads the pane's own text,
    // so it is stopped (and waited for) before that changes.
    TBackgroundJob<void> FFormatting;
    std::shared_ptr<TJob> FJob;
    QFrame* FStatus;
    QLabel* FStatusText;
    QProgressBar* FProgress;
    QToolButton* FCancel;
};

// The find bar, in its own room above the text of the pane it was opened
// on (the text moves down; no line is covered). Enter or F3 finds the next
// match, Shift+Enter or Shift+F3 the one before; Tab goes from the pane
// through the bar and on in the window's order. The first match shows at
// once; a large text is counted off the window's thread, and a newer
// search or an edit cancels the count under way.
class TFindBar : public QFrame {
    Q_DECLARE_TR_FUNCTIONS(TFindBar)

public:
    explicit TFindBar(QWidget* parent);
    ~TFindBar() override;

    void OpenOn(TMemo* pane);
    void Close();
    bool IsOpen() const noexcept { return FPane != nullptr; }
    TMemo* Pane() const noexcept { return FPane; }
    void Step(bool backwards);
    // Searches again, the text shown having changed.
    void Rescan() { Search(true); }

    QLineEdit* Edit() const noexcept { return FEdit; }
    QToolButton* ExactCase() const noexcept { return FExact; }
    QString CountText() const;
    uint64_t MatchCount() const noexcept { return FCount; }
    // True while the count runs on its worker.
    bool Counting() const noexcept { return FCounting.Running(); }

    // The matches within [from, to) of the pane, and which one is current.
    void VisibleMatches(uint64_t from, uint64_t to, std::vector<TSpan>& out, size_t& current) const;
    // Called when matches or the current one changed.
    std::function<void()> MatchesChanged;

    // Texts up to this size are counted at once; larger ones on a worker.
    static constexpr size_t kCountAtOnceBytes = 256u * 1024u;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Search(bool fromSelectionStart);
    void Recount();
    void StopCount();
    void ShowCount();
    const char* Bytes(size_t& size) const;

    TMemo* FPane = nullptr;  // the pane it is open on
    TMemo* FHost = nullptr;  // the pane whose room it takes
    QLineEdit* FEdit;
    QToolButton* FExact;
    QToolButton* FPrev;
    QToolButton* FNext;
    QToolButton* FClose;
    QLabel* FCountLabel;
    std::shared_ptr<TTextFinder> FFinder;
    uint64_t FCount = 0;
    TFindMatch FCurrent{kNoMatch, 0};
    // The count off the window's thread, over the pane's bytes: stopped (and
    // waited for) before they change.
    TBackgroundJob<uint64_t> FCounting;
};

// Both tools for the window's two panes and the colouring of what each pane
// shows.
class TReadingTools : public QObject {
    Q_DECLARE_TR_FUNCTIONS(TReadingTools)

public:
    TReadingTools(QWidget* window, TMemo* request, TMemo* reply);
    ~TReadingTools() override;

    TFormattedView& ReplyView() noexcept { return *FView; }
    TFindBar& FindBar() noexcept { return *FFind; }
    // The XPath bar, made when first needed.
    TXPathBar& XPathBar();
    bool XPathOpen() const;
    // Opens the XPath bar on the reply pane.
    void OpenXPath();
    // Opens the find bar on the focused pane (else the one focused last).
    void OpenFind();
    // The next or previous match, opening the bar when it is closed.
    void FindStep(bool backwards);
    // F3's step: in the bar that has the focus, else in the one used last.
    void Step(bool backwards);
    // The pane that has the focus or holds it, else null.
    TMemo* FocusedPane() const;
    // Before the window's panes go.
    void Shutdown();
    // What the XPath bar reads instead of the reply pane's text (see
    // TXPathBar::WholeReply).
    std::function<TWholeReply()> WholeReply;

private:
    void Decorate(TMemo* pane);
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget* const FWindow;
    TMemo* const FRequest;
    TMemo* const FReply;
    TMemo* FLastFocused;
    TFormattedView* FView;
    TFindBar* FFind;
    TXPathBar* FXPath = nullptr;
    bool FXPathLast = false;  // the XPath bar was used after the find bar
};
