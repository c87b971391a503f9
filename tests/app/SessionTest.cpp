// The Send session in the window, offscreen: what one Escape ends from
// wherever the focus is, what a cancel at each phase leaves (pane, facts and
// the bytes Ctrl+S saves agree), an equal reply in every state of the
// formatted view, and the pane's capacity at its boundary.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>
#include <set>
#include <sstream>

#include "editor/view/Charset.h"
#include "tests/support/LoopbackServer.h"
#include "app/window/ShowReply.h"
#include "tests/support/TestHelpers.h"
#include "app/window/KeptReply.h"
#include "tests/support/WindowFixture.h"
#include "app/workbench/ExchangeTools.h"
#include "app/workbench/Facts.h"

namespace {

using Script = LoopbackServer::Script;
using TPhase = TSendSession::TPhase;

// Builds the same 200 reply as the other tests, on std::string.
std::string Reply(const std::string& body, const std::string& type = "text/xml") {
    return "HTTP/1.0 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// XML big enough to be formatted on the worker for a while.
std::string LargeXml(size_t records) {
    // Each record is 33 bytes plus the digits of its index. So 400000 records come to roughly 15
    // MB and 200000 to about 7.5 MB.
    std::string x = "<?xml version=\"1.0\"?><r>";
    for (size_t i = 0; i < records; ++i) x += "<k id=\"" + std::to_string(i) + "\"><a>bir</a><b>iki</b></k>";
    return x + "</r>";
}

// Reads the whole file as binary. A file that is not there gives an empty string.
std::string ReadFile(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

class SessionTest : public ServedWindowFixture {
protected:
    // The window is activated before each test, so that keys and focus reach its widgets.
    void SetUp() override {
        ServedWindowFixture::SetUp();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    QString Facts() const { return form->lblFacts->FullText(); }
    // What Escape could end, by the chain's names.
    std::set<std::string> Running() const {
        std::set<std::string> r;
        if (form->Splitter1->Dragging()) r.insert("splitter");
        if (form->Reading().FindBar().IsOpen()) r.insert("find");
        if (form->Reading().ReplyView().Formatting()) r.insert("formatting");
        if (form->Exchanging() && !form->Session.Cancelling()) r.insert("send");
        return r;
    }
    void PressEscape() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }
    // What Ctrl+S writes now.
    std::string Saved() {
        const QString path = dir.filePath(QStringLiteral("saved.xml"));
        QFile::remove(path);
        form->Tools->ChooseFileName = [&](bool, const QString&, const QString&) { return path; };
        form->Command("saveReply")->trigger();
        return ReadFile(path);
    }

    QTemporaryDir dir;
};

// Each case sets up some of the four activities, with the focus in one place. It then presses
// Escape once more than the chain is long, taking the running set after each press.
TEST_F(SessionTest, EachEscapeEndsTheFirstThingOfTheChainThatRuns) {
    enum TFocus { Request, Reply, FindEdit, Button };
    struct Case {
        const char* name;
        TMemo* TForm1::*findOn;  // null: no find bar
        bool formatting, send, drag;
        TFocus focus;
    };
    const Case cases[] = {
        {"find bar on the reply, caret in the request, a Send", &TForm1::meGelen, false, true, false, Request},
        {"find bar on the request, focus in its field, a Send", &TForm1::meXML, false, true, false, FindEdit},
        {"find bar on the reply, focus there, a formatting", &TForm1::meGelen, true, false, false, Reply},
        {"a formatting and a Send, focus on the button", nullptr, true, true, false, Button},
        {"a drag over everything", &TForm1::meXML, true, true, true, Reply},
        {"a Send alone, focus in the reply", nullptr, false, true, false, Reply},
        {"nothing runs", nullptr, false, false, false, Request},
    };
    const std::vector<std::string> chain = {"splitter", "find", "formatting", "send"};
    // 400000 records keep the formatting going while all the presses are made.
    const std::string large = LargeXml(400000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->Reading().ReplyView().SetOn(false);
        form->Reading().FindBar().Close();
        SetPaneBytes(*form->meGelen, c.formatting ? large : "<kept/>");
        const ByteString replyBefore = PaneBytes(*form->meGelen);
        std::vector<std::set<std::string>> seen;
        auto run = [&] {
            if (c.formatting) form->Reading().ReplyView().SetOn(true);
            if (c.findOn) {
                (form.get()->*c.findOn)->setFocus();
                QTest::keyClick(form.get()->*c.findOn, Qt::Key_F, Qt::ControlModifier);
            }
            if (c.drag) {
                // The press and move start a splitter drag. The mouse is released only after the
                // first Escape has ended the drag.
                QTest::mousePress(form->Splitter1, Qt::LeftButton, {}, QPoint(1, 20));
                QTest::mouseMove(form->Splitter1, QPoint(-40, 20));
            }
            QWidget* focus = c.focus == Request ? static_cast<QWidget*>(form->meXML)
                             : c.focus == Reply ? static_cast<QWidget*>(form->meGelen)
                             : c.focus == Button ? static_cast<QWidget*>(form->btnGonder)
                                                 : form->Reading().FindBar().Edit();
            focus->setFocus();
            seen.push_back(Running());
            for (size_t press = 0; press < chain.size() + 1; ++press) {
                PressEscape();
                seen.push_back(Running());
                if (c.drag && press == 0) QTest::mouseRelease(form->Splitter1, Qt::LeftButton, {}, QPoint(-40, 20));
            }
            // The focus stays where it was; from the find bar's field it goes
            // back to the bar's pane.
            EXPECT_EQ(QApplication::focusWidget(),
                      c.focus == FindEdit ? static_cast<QWidget*>(form.get()->*c.findOn) : focus);
        };
        // With a Send, the whole run happens inside the click's wait, through a 50 ms timer. The
        // server holds the connection open, so the Send lasts until an Escape cancels it.
        if (c.send) {
            Serve({Script().HoldOpen(20000)});
            QTimer::singleShot(50, form.get(), run);
            form->btnGonder->click();
        } else {
            run();
        }
        // One press ends the first running link of the chain, and only it.
        ASSERT_EQ(seen.size(), chain.size() + 2);
        // Each set must be the one before it minus the first chain link it held. For example,
        // {find, send} becomes {send}, then {} on the next press, and stays {} for every press
        // after that.
        for (size_t i = 1; i < seen.size(); ++i) {
            std::set<std::string> expected = seen[i - 1];
            for (const std::string& link : chain)
                if (expected.erase(link)) break;
            EXPECT_EQ(seen[i], expected) << "press " << i;
        }
        EXPECT_TRUE(seen.back().empty());
        EXPECT_EQ(seen.front().count("send"), c.send ? 1u : 0u);
        // The panel keeps its width, so the cancelled drag moved nothing.
        EXPECT_EQ(form->Panel5->width(), 289) << "the drag changed nothing";
        EXPECT_TRUE(gShownBoxes.empty());
        // The reply pane is unchanged, so neither a cancelled formatting nor a cancelled Send
        // touched it.
        EXPECT_EQ(PaneBytes(*form->meGelen), replyBefore);
        if (c.send) {
            EXPECT_TRUE(Facts().startsWith(QString::fromUtf8("İptal edildi · "))) << Facts().toStdString();
        }
        server.reset();
    }
}

// A normal Send first puts before in the pane. The case's Send is then cancelled as it enters one
// phase. A cancel in the first three phases keeps before in the pane, in the saved bytes and in
// the facts. A cancel at Writing comes too late, and the new reply wins.
TEST_F(SessionTest, ACancelAtEachPhaseLeavesPaneFactsAndSavedBytesAgreeing) {
    const std::string before = "<onceki>1</onceki>";
    const std::string large = LargeXml(200000);
    struct Case {
        const char* name;
        Script script;
        TPhase at;       // Escape is pressed as the Send enters this phase
        bool cancelled;  // else the Send succeeds
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"receiving",
         Script().Send(Reply(large).substr(0, 1000)).Pause(400).Send(Reply(large).substr(1000)).Close(),
         TPhase::Receiving, true, before},
        {"inflating", Script().Send(Reply(Gzip(large), "application/x-gzip")).Close(), TPhase::Inflating, true, before},
        {"counting", Script().Send(Reply(large)).Close(), TPhase::Counting, true, before},
        {"writing", Script().Send(Reply(large)).Close(), TPhase::Writing, false, large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve({Script().Send(Reply(before)).Close()});
        form->btnGonder->click();
        ASSERT_EQ(PaneBytes(*form->meGelen), before);

        Serve({c.script});
        std::vector<TPhase> phases;
        const QMetaObject::Connection watch =
            QObject::connect(&form->Session, &TSendSession::PhaseChanged, form.get(), [&](TPhase phase) {
                phases.push_back(phase);
                if (phase == c.at) form->Command("escape")->trigger();
            });
        // Receiving has no signal of its own: looked for while the reply pauses.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, form.get(), [&] {
            // The poll waits for the Receiving phase with some bytes in, then stops itself so that
            // Escape is pressed only once.
            if (form->Session.Phase() != TPhase::Receiving || form->Session.LastExchange().BytesReceived == 0) return;
            poll.stop();
            form->Command("escape")->trigger();
        });
        if (c.at == TPhase::Receiving) poll.start(20);
        form->btnGonder->click();
        poll.stop();
        // The connection is dropped before the next case, because its lambda refers to this case's
        // locals.
        QObject::disconnect(watch);
        EXPECT_FALSE(form->Exchanging());
        EXPECT_TRUE(gShownBoxes.empty());
        EXPECT_TRUE(PaneBytes(*form->meGelen) == c.shown);
        EXPECT_TRUE(Saved() == (c.cancelled ? before : large));
        const QString facts = Facts();
        EXPECT_EQ(facts.startsWith(QString::fromUtf8("İptal edildi · ")), c.cancelled) << facts.toStdString();
        EXPECT_EQ(facts.startsWith(QStringLiteral("HTTP/1.0 200 OK · ")), !c.cancelled) << facts.toStdString();
        EXPECT_EQ(form->Session.Outcome().Kind, c.cancelled ? TSendOutcome::Cancelled : TSendOutcome::Succeeded);
        ASSERT_FALSE(phases.empty());
        // Every run ends with the session back in Idle, cancelled or not.
        EXPECT_EQ(phases.back(), TPhase::Idle);
    }
}

// The kept reply shares the pane's document only when the pane shows the body exactly as received.
// Otherwise it holds a compressed copy smaller than a fifth of the body. Either way, Ctrl+S must
// write the body as received, even after the pane is edited.
TEST_F(SessionTest, CtrlSSavesTheReplyAsReceivedHeldAsCheaplyAsItCan) {
    const std::string xml = LargeXml(20000);
    std::string lf = xml;
    // Every hundredth byte becomes an LF, starting at 0. The pane's CR LF text then no longer
    // equals the body, so it cannot be shared.
    for (size_t i = 0; i < lf.size(); i += 100) lf[i] = '\n';
    struct Case {
        const char* name;
        std::string body;
        bool gzip;
        bool sharedWithPane;  // else compressed, below a fifth of the reply
    };
    const std::vector<Case> cases = {
        {"shown as received", xml, false, true},
        {"LF breaks made CR LF", lf, false, false},
        {"cut at a zero byte", xml.substr(0, 500) + '\0' + xml.substr(500), false, false},
        {"inflated", xml, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Serve({Script().Send(c.gzip ? Reply(Gzip(c.body), "application/x-gzip") : Reply(c.body)).Close()});
        form->btnGonder->click();
        ASSERT_TRUE(gShownBoxes.empty());
        const TKeptReply& kept = form->Session.Reply();
        EXPECT_EQ(kept.SharesDocument(), c.sharedWithPane);
        if (c.sharedWithPane) EXPECT_EQ(kept.HeldBytes(), 0u);
        else EXPECT_LT(kept.HeldBytes(), c.body.size() / 5);
        EXPECT_TRUE(Saved() == c.body);
        // An edit of the pane changes nothing of what Ctrl+S saves.
        form->meGelen->setFocus();
        form->meGelen->SetSelection(0, 0);
        // Typing at the start of the pane makes the kept reply stop sharing. Saved must still
        // return the body as received.
        QTest::keyClicks(form->meGelen, "edited");
        EXPECT_EQ(PaneBytes(*form->meGelen).substr(0, 6), "edited");
        EXPECT_FALSE(form->Session.Reply().SharesDocument());
        EXPECT_TRUE(Saved() == c.body);
    }
}

// Typing while the reply is being written must be refused. The EditRefused signal fires, and the
// pane carries a read-only note that is gone once the Send ends.
TEST_F(SessionTest, AReplyPaneBeingWrittenRefusesTypingAndSaysSo) {
    Serve({Script().Send(Reply(LargeXml(200000))).Close()});
    QString note;
    bool refused = false;
    QObject::connect(form->meGelen, &TMemo::EditRefused, form.get(), [&] { refused = true; });
    QObject::connect(&form->Session, &TSendSession::PhaseChanged, form.get(), [&](TPhase phase) {
        if (phase != TPhase::Writing) return;
        form->meGelen->setFocus();
        QTest::keyClicks(form->meGelen, "x");
        note = form->meGelen->ReadOnlyNote();
    });
    form->btnGonder->click();
    EXPECT_TRUE(refused);
    EXPECT_FALSE(note.isEmpty());
    EXPECT_TRUE(form->meGelen->ReadOnlyNote().isEmpty());
    EXPECT_FALSE(form->meGelen->isReadOnly());
    // The pane still starts with the reply's own bytes, so the typed character did not land there.
    EXPECT_EQ(PaneBytes(*form->meGelen).substr(0, 5), "<?xml");
}

// The same text is served that the pane already holds, so the Send finds the reply equal. The
// selection 5000..5010 must survive with the view off, with it being built during the comparison,
// and with it already shown.
TEST_F(SessionTest, AnEqualReplyLeavesCaretAndSelectionInEveryStateOfTheFormattedView) {
    const std::string text = LargeXml(400000);  // many MiB: formatted on the worker for a while
    enum TView { Off, BeingBuilt, Shown };
    for (TView view : {Off, BeingBuilt, Shown}) {
        SCOPED_TRACE(static_cast<int>(view));
        TFormattedView& formatted = form->Reading().ReplyView();
        formatted.SetOn(false);
        SetPaneBytes(*form->meGelen, text);
        form->meGelen->SetSelection(5000, 5010);
        if (view == Shown) {
            formatted.SetOn(true);
            ASSERT_TRUE(WaitFor([&] { return !formatted.Formatting(); }));
        }
        Serve({Script().Send(Reply(text)).Close()});
        bool formattingDuringSend = false;
        QObject::connect(&form->Session, &TSendSession::PhaseChanged, form.get(), [&](TPhase phase) {
            if (phase != TPhase::Counting) return;
            // Being built while the reply is compared: turned on right then.
            if (view == BeingBuilt) formatted.SetOn(true);
            formattingDuringSend = formatted.Formatting();
        });
        form->btnGonder->click();
        EXPECT_TRUE(gShownBoxes.empty());
        if (view == BeingBuilt) {
            EXPECT_TRUE(formattingDuringSend);
        }
        ASSERT_TRUE(WaitFor([&] { return !formatted.Formatting(); }));
        EXPECT_EQ(formatted.On(), view != Off);
        formatted.SetOn(false);
        EXPECT_EQ(form->meGelen->textCursor().anchor(), 5000u);
        EXPECT_EQ(form->meGelen->textCursor().position(), 5010u);
        // The handler is removed each round, so the next view state does not run this round's
        // lambda.
        QObject::disconnect(&form->Session, &TSendSession::PhaseChanged, form.get(), nullptr);
    }
}

// For LF breaks, the 12-byte reply becomes 16 bytes, and the capacity is set to 16 or to 15. At
// the limit, ShowReply returns true and the pane gets the CR LF text. One byte over, it throws the
// capacity message and the pane keeps its old text.
TEST(PaneCapacity, EveryLineBreakStyleAtTheLimitAndOneByteOver) {
    // The limit is counted in the pane's own text, after each break became
    // CR LF: 4 lines of "ab" take 16 bytes whatever the breaks were.
    const struct {
        const char* name;
        const char* brk;
    } styles[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}, {"LF CR", "\n\r"}};
    for (const auto& s : styles) {
        for (bool over : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (over ? ", one byte over" : ", at the limit"));
            ByteString reply;
            for (int i = 0; i < 4; ++i) reply += ByteString("ab") + s.brk;
            TMemo pane;
            SetPaneBytes(pane, "kept");
            TShowSteps steps;
            // The capacity is measured on UniformLineBreaks' output, which is the pane's own form
            // of the text.
            steps.Capacity = UniformLineBreaks(reply).size() - (over ? 1 : 0);
            try {
                EXPECT_TRUE(ShowReply(pane, reply, steps));
                EXPECT_FALSE(over);
                EXPECT_EQ(PaneBytes(pane), UniformLineBreaks(reply));
            } catch (const Exception& e) {
                EXPECT_TRUE(over);
                EXPECT_EQ(e.Message(), "Text exceeds memo capacity");
                EXPECT_EQ(PaneBytes(pane), "kept");
            }
        }
    }
    // A body made only of LF breaks doubles in size when each becomes CR LF. So the pane must hold
    // twice the largest reply body.
    static_assert(kPaneCapacity >= 2 * kMaxReplyBody, "a body of LF breaks doubles");
}

TEST(PaneCapacity, ATextThatCannotBeMadeLeavesTheOldOne) {
    TMemo pane;
    SetPaneBytes(pane, "kept");
    TShowSteps steps;
    int passes = 0;
    // Run wraps each step of work that ShowReply does. Failing the second pass with bad_alloc
    // leaves no memory for the new text.
    steps.Run = [&](const std::function<void()>& work) {
        if (++passes == 2) throw std::bad_alloc();  // the new text's memory is not there
        work();
    };
    try {
        ShowReply(pane, "new\nreply", steps);
        ADD_FAILURE() << "no failure";
    } catch (const Exception& e) {
        // The memory failure is reported with the same capacity message, and the pane keeps its
        // old text without being left read-only.
        EXPECT_EQ(e.Message(), "Text exceeds memo capacity");
    }
    EXPECT_EQ(PaneBytes(pane), "kept");
    EXPECT_FALSE(pane.isReadOnly());
}
