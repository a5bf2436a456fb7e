// The UI manager on a loopback port: begin and end counting, texts cut for
// narrow displays, progress only on change, shutdown without waiting, and
// failures that reach the batch as failed acknowledgements.

#include <gtest/gtest.h>

#include <memory>

#include "framework/uimanager/uimanager.h"
#include "support/consoleloop.h"
#include "shared/port/loopbackport.h"

using namespace OrvanneTest;
using Kolm::UIManager::CUIManager;

namespace {

// Writes all three kinds of report into one log, so a single comparison checks their codes and
// their order.
class CCallback : public Kolm::UIManager::ICallback
{
public:
    void OnInfoDone(int code) override { log.push_back("info " + std::to_string(code)); }
    void OnBeginDone(int code) override { log.push_back("begin " + std::to_string(code)); }
    void OnEndDone(int code) override { log.push_back("end " + std::to_string(code)); }
    std::vector<std::string> log;
};

// The manager holds pointers to the port and the callback. It is declared last and therefore
// destroyed first, while both still exist.
struct SManager
{
    // A display of the given size, learnt through an info exchange.
    SManager(int lines, int width)
    {
        port.NotifyOpen();
        ui = std::make_unique<CUIManager>(&port);
        ui->SetCallback(&cb);
        EXPECT_EQ(ui->Info(), 0);
        Bytes body = Hex("00000000 01 00");
        // Lines and width are the last two bytes of the reply: a display of 1 line and 12 columns
        // ends it with 01 0C.
        body.push_back(uint8_t(lines));
        body.push_back(uint8_t(width));
        // The third argument is the message id. Replies have ids of their own: 1 answers begin
        // (0), 3 answers end (2) and 5 answers the info request.
        port.ReceiveBytes(Frame(6, 1, 5, body));
        // Forgets the info request, so tests see just the frames they cause. The callback's log
        // keeps its "info 0", with which the expected logs begin.
        port.sent.clear();
    }
    std::vector<uint32_t> SentIds() const
    {
        std::vector<uint32_t> ids;
        for (const Bytes& f : port.sent)
            ids.push_back(GetU32(f, 12));
        return ids;
    }
    // Needs at least one sent frame, so callers check SentIds first. The text starts at byte 23
    // and the last two bytes of the frame are not part of it.
    std::string LastText() const
    {
        const Bytes& f = port.sent.back();
        return std::string(f.begin() + 23, f.end() - 2);
    }
    CLoopbackPort port;
    CCallback cb;
    std::unique_ptr<CUIManager> ui;
};

TEST(UIManager, TextsFitTheFirstDisplay)
{
    struct Row
    {
        const char* label;
        int lines, width;
        const char* text;
        const char* sent; // null: nothing sent
    };
    // A text that does not fit is dropped whole. The sync text on a one-line display is the
    // exception: its 16 characters are cut to the width, here 12.
    const Row rows[] = {
        {"sync cut on a narrow one-line display", 1, 12, "Synchronizing...", "Synchronizin"},
        {"no cut on two lines", 2, 12, "Synchronizing...", nullptr},
        {"exactly the width", 1, 20, "Downloading... 12345", "Downloading... 12345"},
        {"one past the width", 1, 20, "Downloading... 123456", nullptr},
        {"only the sync text is cut", 1, 12, "Uploading files", nullptr},
        {"wide display keeps the whole text", 1, 40, "Synchronizing...", "Synchronizing..."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        SManager m(r.lines, r.width);
        // Text returns 0 whether or not it sends anything, so the port has to be looked at.
        EXPECT_EQ(m.ui->Text(r.text), 0);
        if (r.sent) {
            ASSERT_EQ(m.SentIds(), std::vector<uint32_t>{6});
            EXPECT_EQ(m.LastText(), r.sent);
        } else {
            EXPECT_TRUE(m.port.sent.empty());
        }
    }

    // Before any display is known nothing is shown.
    CLoopbackPort port;
    port.NotifyOpen();
    CUIManager ui(&port);
    EXPECT_EQ(ui.Text("A"), 0);
    EXPECT_TRUE(port.sent.empty());
}

TEST(UIManager, ProgressOnlyOnChangeAndRememberedWhenRefused)
{
    SManager m(2, 16);
    m.ui->Progress(10);
    m.ui->Progress(10);
    ASSERT_EQ(m.SentIds(), std::vector<uint32_t>{7});
    // The body ends in 0A, the 10 given to Progress; the repeated call added no frame.
    EXPECT_EQ(m.port.sent[0], Frame(6, 1, 7, Hex("0001000A"))) << "two-line display";

    ASSERT_EQ(m.ui->Begin(), 0);
    m.ui->Progress(20); // refused by the waiting protocol, yet remembered
    m.port.ReceiveBytes(Frame(6, 1, 1, Hex("00000000")));
    // The value equals the remembered 20, so nothing is sent even though that 20 never reached the
    // port. ResetProgress forgets it, and the same value then goes out.
    m.ui->Progress(20);
    EXPECT_EQ(m.SentIds(), (std::vector<uint32_t>{7, 0}));
    m.ui->ResetProgress();
    m.ui->Progress(20);
    EXPECT_EQ(m.SentIds(), (std::vector<uint32_t>{7, 0, 7}));
}

TEST(UIManager, BeginEndAndShutdownWithoutAcknowledgement)
{
    SManager m(1, 16);
    EXPECT_EQ(m.ui->ShutdownNoAck(), 0);
    EXPECT_TRUE(m.port.sent.empty()) << "no open begin";

    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(m.ui->Begin(), 0);
        EXPECT_EQ(m.ui->Begin(), 2) << "one request at a time";
        // The acknowledgement frees the protocol for the next begin.
        m.port.ReceiveBytes(Frame(6, 1, 1, Hex("00000000")));
    }
    EXPECT_EQ(m.ui->GetBeginCount(), 2);
    EXPECT_EQ(m.ui->ShutdownNoAck(), 0);
    EXPECT_EQ(m.SentIds(), (std::vector<uint32_t>{0, 0, 2})) << "one end for two begins";
    // The late reply to the end is taken in without a report to the callback.
    m.port.ReceiveBytes(Frame(6, 1, 3, Hex("00000000")));
    EXPECT_EQ(m.cb.log, (std::vector<std::string>{"info 0", "begin 0", "begin 0"})) << "no end reported";
}

TEST(UIManager, FailuresReachTheBatchAndLaterBatchesStillRun)
{
    SManager m(1, 16);
    ASSERT_EQ(m.ui->Begin(), 0);
    m.port.ReceiveBytes(Frame(6, 1, 1, Hex("00000007")));
    ASSERT_EQ(m.ui->End(), 0);
    m.port.ReceiveBytes(Frame(6, 1, 3, Hex("00000001")));
    // Replies with codes 7 and 1 both reach the callback as 1.
    EXPECT_EQ(m.cb.log, (std::vector<std::string>{"info 0", "begin 1", "end 1"}));

    // The next batch is not refused because the last end failed.
    m.ui->GetProtocol().SetReplyTimeoutForTest(20);
    ASSERT_EQ(m.ui->Begin(), 0);
    // The log already holds three entries; the fourth is the failed begin.
    OrvanneTest::PumpUntil([&] { return m.cb.log.size() >= 4; }, OrvanneTest::kWaitMs);
    EXPECT_EQ(m.cb.log.back(), "begin 1") << "a silent instrument fails the begin";
    EXPECT_EQ(m.ui->Text("Done"), 0);
    EXPECT_EQ(m.SentIds().back(), 6u);
}

} // namespace
