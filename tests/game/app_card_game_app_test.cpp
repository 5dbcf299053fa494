/*
 * Checks the application object: its identity, settings, sounds, questions, message boxes and its
 * links to the table state and main window. The fixture redirects the folders to a temporary
 * directory and sound to a recording sink before it creates the application, and undoes this after
 * destroying it. Results are read from the ini file, the sink, captured dialog parameters or a
 * fake main window that a test attaches and must detach again. The last two tests cover free
 * helpers for paths and masked drawing and need no application object.
 */
#include "game/session/CardGameApp.h"

#include "framework/app/FrameworkHelpers.h"
#include "platform/core/MessageQueue.h"
#include "platform/core/Profile.h"
#include "platform/qt/Sound.h"
#include "platform/qt/qt_test_app.h"

#include <QKeyEvent>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Records what would be heard.
class RecordingSink : public krel::SoundSink {
public:
    bool PlayWave(const QByteArray& wave, int flags) override {
        // The id is written as digits right behind the 44-byte header, so the sink can tell which
        // file was loaded without decoding any audio.
        played.push_back(wave.mid(44).toInt());
        lastFlags = flags;
        return true;
    }
    bool IsPlaying() const override { return false; }
    void Stop() override {}
    std::vector<int> played;
    int lastFlags = 0;
};

// A main window with a table view of a given size and an optional sound player.
class FakeMainWindow : public CMainWindowAccess {
public:
    krel::MessageTarget GetWindowTarget() const override { return 7; }
    QWidget* GetWindowWidget() override { return nullptr; }
    int GetTableClockTimerId() override { return clock; }
    void GetTableViewSize(int& w, int& h) override {
        w = width;
        h = height;
    }
    void ResetTableView() override {}
    krel::MessageTarget GetChatViewTarget() override { return krel::kNoTarget; }
    // The answer decides what the application does next: with 1 it is finished, and with 0 it
    // falls back to the resource player.
    int PlayTableSound(int id) override {
        tablePlayed.push_back(id);
        return playerAnswers;
    }
    int clock = 0;
    int width = 819;
    int height = 700;
    int playerAnswers = 0;
    std::vector<int> tablePlayed;
};

// A minimal RIFF/WAVE image whose data bytes spell the sound id.
QByteArray Wave(int id) {
    // The length is given because the text contains zero bytes. Without it the array would end
    // after the first four letters.
    QByteArray bytes("RIFF\0\0\0\0WAVEfmt ", 16);
    // Pads the header to 44 bytes, which is where the sink starts to read the digits.
    bytes.resize(44, '\0');
    bytes += QByteArray::number(id);
    return bytes;
}

class CardGameAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        krel::test::EnsureQtApp();
        ASSERT_TRUE(dir.isValid());
        // The closing slash matters, as paths are made below by plain concatenation.
        folder = dir.path().toStdString() + "/";
        // Both overrides are set before the application is constructed, so even its constructor
        // sees the temporary folder and not the real one.
        SetExeFolderOverride(folder);
        SetSoundFolderOverride(folder + "sounds/");
        std::filesystem::create_directories(folder + "sounds");
        // Just these three sounds exist on disk, which lets 9999 serve as the missing one.
        for (int id : {2011, 2012, 2024}) {
            std::ofstream(folder + "sounds/" + std::to_string(id) + ".wav", std::ios::binary)
                << Wave(id).toStdString();
        }
        krel::SetSoundSink(&sink);
        app = std::make_unique<CCardGameApp>();
    }
    void TearDown() override {
        // The application goes first, while the sink and the folders it may use are still in
        // place.
        app.reset();
        krel::SetSoundSink(nullptr);
        // A runner set by a test captures that test's locals by reference, and those no longer
        // exist here.
        CGameApp::SetMessageDialogRunner({});
        SetSoundFolderOverride("");
        SetExeFolderOverride("");
    }
    // Returns the raw text, so a test can compare the order and spelling of the keys as well as
    // their values.
    std::string ReadIni() {
        std::ifstream in(folder + "krel.ini");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    QTemporaryDir dir;
    std::string folder;
    RecordingSink sink;
    std::unique_ptr<CCardGameApp> app;
};

TEST_F(CardGameAppTest, ConstructedAsTheGameWithItsNamePortAndVersion) {
    EXPECT_EQ(GetGameApp(), app.get());
    EXPECT_EQ(app->GetAppName(), "krel");
    EXPECT_EQ(app->m_nDefaultPort, 21355);
    EXPECT_EQ(app->GetVersionMajor(), 4);
    EXPECT_EQ(app->GetVersionMinor(), 0);
    // -1 stands for no table and no chair, since 0 is a valid chair number.
    EXPECT_EQ(app->GetTableNo(), -1);
    EXPECT_EQ(app->GetChairNo(), -1);
    EXPECT_EQ(app->GetEnterParam(), 0);
    EXPECT_NE(app->GetNotifyHandler(), nullptr);
    EXPECT_EQ(app->GetConnection()->GetApp(), app.get());
    EXPECT_NE(app->GetSkin(), nullptr);
    EXPECT_EQ(app->GetIniPath(), folder + "krel.ini");
}

TEST_F(CardGameAppTest, TheSkinSettingsReadTheOperationBarsKeysOfTheCurrentSkin) {
    CGameSkinSettings& skin = app->GetSkinSettings();
    EXPECT_EQ(app->GetSkin(), &skin);
    // No skin yet, then a skin without the keys: the defaults.
    EXPECT_EQ(skin.GetBtnTopOffset(), 0);
    EXPECT_EQ(skin.GetBtnInterval(), 4);
    std::filesystem::create_directories(folder + "skins/s");
    const std::string ini = folder + "skins/s/skin.ini";
    // Writing some other key creates the file, so the defaults are tested against an existing skin
    // that lacks the two entries.
    krel::WriteProfileString("SKIN", "Name", "s", ini);
    skin.m_strSkinPath = ini;
    EXPECT_EQ(skin.GetBtnTopOffset(), 0);
    EXPECT_EQ(skin.GetBtnInterval(), 4);
    krel::WriteProfileString("DLGBAR", "BTNTopOffset", "3", ini);
    krel::WriteProfileString("DLGBAR", "BTNInterval", "9", ini);
    // The new values appear without any reload, so the getters read the file at the time of the
    // call.
    EXPECT_EQ(skin.GetBtnTopOffset(), 3);
    EXPECT_EQ(skin.GetBtnInterval(), 9);
    skin.m_strSkinPath.clear();
}

TEST_F(CardGameAppTest, MissingSettingsTakeTheirDefaultsAndExitWritesAllSixInOrder) {
    app->ReadSettings();
    const GAMESETTINGS& s = app->Settings();
    EXPECT_EQ(s.nBankerColor, 16512);
    EXPECT_EQ(s.nSilence + s.nSilenceForPass + s.nRejectKanPaiAsk + s.nSortFlag + s.nSelectSame, 0);
    app->WriteSettings();
    // The whole file is compared, so all six keys must be written in this order even though each
    // still has its default.
    EXPECT_EQ(ReadIni(), "[GAMESET]\nBankerColor=16512\nSilence=0\nSelectSame=0\n"
                         "RejectKanPaiAsk=0\nSilenceForPass=0\nSortFlag=0\n");
}

TEST_F(CardGameAppTest, SettingsRoundTripThroughTheIniFile) {
    {
        std::ofstream ini(folder + "krel.ini");
        // Section and key are in lower case on purpose: reading has to ignore case. The SKIN
        // section is there to show that writing the settings leaves other sections alone.
        ini << "[SKIN]\nPath=x\n[gameset]\nsilence=1\nSortFlag=2\nBankerColor=-5\n";
    }
    app->ReadSettings();
    EXPECT_EQ(app->Settings().nSilence, 1);
    EXPECT_EQ(app->Settings().nSortFlag, 2);
    EXPECT_EQ(app->Settings().nBankerColor, -5);
    app->Settings().nSelectSame = 1;
    app->Settings().nRejectKanPaiAsk = 1;
    app->Settings().nSilenceForPass = 3;
    app->WriteSettings();

    // The old application is deleted before the new one is built. Assigning make_unique directly
    // would construct the second while the first still exists, and the first one's destructor
    // would then run last.
    CCardGameApp* old = app.release();
    delete old;
    app = std::make_unique<CCardGameApp>();
    app->ReadSettings();
    const GAMESETTINGS& s = app->Settings();
    EXPECT_EQ(s.nSilence, 1);
    EXPECT_EQ(s.nSilenceForPass, 3);
    EXPECT_EQ(s.nBankerColor, -5);
    EXPECT_EQ(s.nRejectKanPaiAsk, 1);
    EXPECT_EQ(s.nSortFlag, 2);
    EXPECT_EQ(s.nSelectSame, 1);
    EXPECT_EQ(krel::ReadProfileString("SKIN", "Path", "", folder + "krel.ini"), "x");
}

TEST_F(CardGameAppTest, PlaySoundFollowsTheSilenceSettings) {
    struct Case {
        int silence;
        int silenceForPass;
        int id;
        int result;
        bool heard;
    };
    // A non-zero nSilence is looked at first and is itself the result, so settings 2 and 1 give 2
    // for sound 2012. With nSilence at 0, nSilenceForPass mutes 2012 but not 2011, and the result
    // is 1 either way. A result of 1 therefore does not mean that something was heard, while 0
    // means that the sound was not found.
    const Case cases[] = {
        {1, 0, 2011, 1, false}, {1, 0, 2012, 1, false}, {2, 1, 2012, 2, false},
        {0, 1, 2012, 1, false}, {0, 1, 2011, 1, true},  {0, 0, 2012, 1, true},
        {0, 0, 9999, 0, false}, // no such sound: silently skipped
    };
    for (const Case& c : cases) {
        // Emptied for each case, or a sound from an earlier one would make a muted case look
        // audible.
        sink.played.clear();
        app->Settings().nSilence = c.silence;
        app->Settings().nSilenceForPass = c.silenceForPass;
        EXPECT_EQ(app->PlaySound(c.id, 1), c.result) << c.silence << c.silenceForPass << c.id;
        EXPECT_EQ(!sink.played.empty(), c.heard) << c.silence << c.silenceForPass << c.id;
        if (c.heard) {
            EXPECT_EQ(sink.played.back(), c.id);
        }
    }
}

TEST_F(CardGameAppTest, TheTableViewsSoundPlayerComesFirstAndTheResourcePlayerIsTheFallback) {
    FakeMainWindow frame;
    app->SetMainWindow(&frame);
    frame.playerAnswers = 1;
    EXPECT_EQ(app->PlaySound(2011, 5), 1);
    EXPECT_EQ(frame.tablePlayed, std::vector<int>{2011});
    EXPECT_TRUE(sink.played.empty());

    frame.playerAnswers = 0;
    EXPECT_EQ(app->PlaySound(2024, 5), 1);
    EXPECT_EQ(sink.played, std::vector<int>{2024});
    // Only the caller's bits are compared, which leaves the fallback free to add flags of its own.
    EXPECT_EQ(sink.lastFlags & 5, 5); // the caller's flags reach the fallback
    // The frame is local and the application lives on until TearDown, so the pointer has to be
    // taken out before the frame is gone.
    app->SetMainWindow(nullptr);
}

TEST_F(CardGameAppTest, TheTwoQuestionsAskWithTheirTextsButtonsAndCountdowns) {
    std::vector<MessageDialogParams> asked;
    CGameApp::SetMessageDialogRunner([&](MessageDialogParams& p) {
        // The parameters are copied before the countdown is set to 0 below, so the copies keep the
        // 15 and 8 seconds that were asked for.
        asked.push_back(p);
        // The hook must be in place while the dialog runs, as that is when the box is shown and
        // positioned. It is gone again once the question returns.
        EXPECT_TRUE(app->IsBoxHookInstalled());
        p.seconds = 0; // the countdown ran out
        return IDCANCEL;
    });
    EXPECT_EQ(app->AskDeclareOppositeNoOpen(), IDCANCEL);
    // The flag is static and stays set after the answer, so a caller that forgot to clear it would
    // leave the space bar blocked.
    EXPECT_TRUE(CCardGameApp::IsQuestionOpen()); // the caller clears it
    CCardGameApp::SetQuestionOpen(false);
    // The first argument is the countdown in seconds, and the second is the number that appears in
    // the question.
    EXPECT_EQ(app->ConfirmThrowWithoutOpen(8, 3), IDCANCEL);
    EXPECT_FALSE(app->IsBoxHookInstalled());
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "本局您是否宣布对家不开点？");
    EXPECT_EQ(asked[0].okText, "是");
    EXPECT_EQ(asked[0].cancelText, "否");
    EXPECT_EQ(asked[0].seconds, 15);
    EXPECT_EQ(asked[0].type, 4);
    EXPECT_EQ(asked[0].extraWidth, -15);
    EXPECT_FALSE(asked[0].modeless);
    EXPECT_EQ(asked[1].text, "提示:您本局还未开点,若不留3将导致本局不能开点,是否继续?");
    // The captions are the other way round from the first question. IDCANCEL, which is also the
    // answer used for a countdown that ran out, means no there and yes here.
    EXPECT_EQ(asked[1].okText, "否");
    EXPECT_EQ(asked[1].cancelText, "是");
    EXPECT_EQ(asked[1].seconds, 8);
    EXPECT_EQ(asked[1].extraWidth, -15);
    // Each question plays sound 2024 once.
    EXPECT_EQ(sink.played, (std::vector<int>{2024, 2024}));
}

TEST_F(CardGameAppTest, OnlyTheFirstBoxShownWhileTheHookIsInstalledIsCentredOverTheTable) {
    FakeMainWindow frame;
    app->SetMainWindow(&frame);
    QWidget first;
    first.resize(300, 150);
    first.move(1, 1);
    QWidget second;
    second.resize(300, 150);
    second.move(2, 2);
    app->InstallBoxHook();
    // The first box to be shown uses up the hook. The second stays at (2, 2) although the hook has
    // not been removed yet.
    first.show();
    second.show();
    app->RemoveBoxHook();
    // Across, (819 - 300) / 2 = 259.5 is cut to 259. Down, plain centring would give (700 - 150) /
    // 2 = 275, and the expected 405 lies 130 below that.
    EXPECT_EQ(first.pos(), QPoint(259, 405));
    EXPECT_EQ(second.pos(), QPoint(2, 2));

    // Without the hook nothing moves.
    QWidget third;
    third.resize(300, 150);
    third.move(3, 3);
    third.show();
    EXPECT_EQ(third.pos(), QPoint(3, 3));
    app->SetMainWindow(nullptr);
}

TEST_F(CardGameAppTest, SpaceIsSwallowedOnlyWhileTheQuestionIsOpen) {
    QWidget target;
    struct Counter : QObject {
        int keys = 0;
        // Counts the key presses that get as far as the widget. Qt runs application-wide filters
        // before those of the object, so a key swallowed there is never counted.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::KeyPress) {
                ++keys;
            }
            return false;
        }
    } counter;
    target.installEventFilter(&counter);
    auto press = [&](int key) {
        // sendEvent delivers at once and passes through the application's filters, so the counter
        // is up to date when press returns.
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Space ? " " : "a");
        QCoreApplication::sendEvent(&target, &e);
    };
    CCardGameApp::SetQuestionOpen(true);
    press(Qt::Key_Space);
    EXPECT_EQ(counter.keys, 0);
    press(Qt::Key_A);
    EXPECT_EQ(counter.keys, 1);
    CCardGameApp::SetQuestionOpen(false);
    press(Qt::Key_Space);
    // The count of 2 is the A from before and this space, which now gets through.
    EXPECT_EQ(counter.keys, 2);
}

TEST_F(CardGameAppTest, TheTableStateSeesTheOwnChairAndTheTableViewThroughTheApplication) {
    // With no main window attached there is no table view to measure, and the answer is -1.
    EXPECT_EQ(krel::GetTableViewWidth(), -1);
    FakeMainWindow frame;
    app->SetMainWindow(&frame);
    EXPECT_EQ(krel::GetTableViewWidth(), 819);
    EXPECT_EQ(krel::GetTableViewHeight(), 700);
    app->m_nChairNo = 2;
    // The own chair sits at view 5 and the chair after it at view 0. With own chair 2, chair 3
    // maps to (3 - 2 - 1) = 0, and view 5 leads back to chair 2.
    EXPECT_EQ(krel::ChairToView(3), 0);
    EXPECT_EQ(krel::ViewToChair(5), 2);
    EXPECT_EQ(app->GetTableDataBuffer().size(), sizeof(krel::GAME_TABLE_INFO));
    // The buffer is the table record itself and not a copy, so bytes written through it change the
    // table state directly.
    EXPECT_EQ(static_cast<void*>(app->GetTableDataBuffer().data()),
              static_cast<void*>(&app->GetTableState().m_TableInfo));
    app->SetMainWindow(nullptr);
}

TEST_F(CardGameAppTest, AnEscapeByAutomaticPlayLeavesTellsAndClosesTheWindow) {
    // A window that is a real message target with its own queue. Posted messages wait there until
    // the test dispatches them, and then they are recorded in order.
    struct Window : FakeMainWindow, krel::MessageReceiver {
        Window() : queue(std::make_shared<krel::MessageQueue>()) {
            target = krel::RegisterTarget(*this, queue);
        }
        // The target refers to this object, so it is withdrawn before the members are destroyed.
        ~Window() override { krel::UnregisterTarget(target); }
        krel::MessageTarget GetWindowTarget() const override { return target; }
        void ResetTableView() override { ++resets; }
        krel::LResult OnMessage(std::uint32_t msg, krel::WParam, krel::LParam) override {
            received.push_back(msg);
            return 0;
        }
        std::shared_ptr<krel::MessageQueue> queue;
        krel::MessageTarget target = krel::kNoTarget;
        std::vector<std::uint32_t> received;
        int resets = 0;
    } frame;
    app->SetMainWindow(&frame);
    std::vector<MessageDialogParams> boxes;
    CGameApp::SetMessageDialogRunner([&](MessageDialogParams& p) {
        boxes.push_back(p);
        return IDOK;
    });
    // With a limit of 1 the very first automatic play reaches it, and the same number appears in
    // the text of the box.
    app->GetTableState().m_TableInfo.nAutoPlayLimit = 1;
    app->GetTableState().OnAutoPlayed();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "您已经有1次自动出牌/放弃，系统对此作断线逃跑处理。");
    EXPECT_EQ(boxes[0].seconds, 5);
    EXPECT_EQ(boxes[0].okText, "确定");
    EXPECT_FALSE(boxes[0].modeless);
    EXPECT_EQ(frame.resets, 1); // left the game
    // WM_CLOSE is posted to the window, so the queue is emptied before the list is checked. The
    // exact comparison also rules out a second close message.
    frame.queue->DispatchPending();
    EXPECT_EQ(frame.received, std::vector<std::uint32_t>{WM_CLOSE});

    // Looking on: nothing at all.
    boxes.clear();
    // The counter is already at its limit, so the look-on flag alone keeps the box from appearing.
    app->m_bLookOn = 1;
    app->GetTableState().OnAutoPlayed();
    EXPECT_TRUE(boxes.empty());
    app->SetMainWindow(nullptr);
}

TEST_F(CardGameAppTest, ShowControlHidesAndDisablesForLookersOn) {
    QWidget parent;
    QWidget child(&parent);
    // A child counts as visible in Qt only while its parent is shown, so the parent comes first.
    parent.show();
    app->ShowControl(&child, true);
    EXPECT_TRUE(child.isVisible());
    EXPECT_TRUE(child.isEnabled());
    app->ShowControl(&child, false);
    EXPECT_FALSE(child.isVisible());
    EXPECT_FALSE(child.isEnabled());
    app->m_bLookOn = 1;
    // For a looker-on the request to show is overruled, and the control is hidden and disabled as
    // if false had been passed.
    app->ShowControl(&child, true);
    EXPECT_FALSE(child.isVisible());
    EXPECT_FALSE(child.isEnabled());
}

TEST(CardGameAppHelpers, FolderOfPathKeepsTheLastSeparator) {
    // Both kinds of separator count. A path without one has no folder part and gives an empty
    // string, while a path that ends in one comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {{"C:\\a\\b.ini", "C:\\a\\"},
                                                         {"b.ini", ""},
                                                         {"/opt/krel/krel.ini", "/opt/krel/"},
                                                         {"", ""},
                                                         {"dir/", "dir/"}};
    for (const auto& [path, folder] : cases) {
        EXPECT_EQ(GetFolderOfPath(path), folder) << path;
    }
}

TEST(CardGameAppHelpers, MaskedBitmapShowsTheDestinationThroughTheKeyColour) {
    krel::test::EnsureQtApp();
    QImage sprite(4, 2, QImage::Format_RGB32);
    sprite.fill(QColor(200, 10, 10));
    // The key is written with blue in the high byte and red in the low one, so 0xFFFF00 is full
    // blue and green without red.
    sprite.setPixelColor(1, 0, QColor(0, 255, 255)); // key 0xFFFF00
    QImage dest(6, 3, QImage::Format_RGB32);
    dest.fill(QColor(0, 0, 90));
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&dest);
        // The null rectangle stands for the whole sprite. Its 4 by 2 pixels land on x 1 to 4 and y
        // 1 to 2, so the key pixel at (1, 0) falls on (2, 1) and leaves the dark blue there.
        DrawMaskedBitmap(p, sprite, nullptr, 1, 1);
    }
    EXPECT_EQ(dest.pixelColor(1, 1), QColor(200, 10, 10));
    EXPECT_EQ(dest.pixelColor(2, 1), QColor(0, 0, 90));
    EXPECT_EQ(dest.pixelColor(4, 2), QColor(200, 10, 10));
    EXPECT_EQ(dest.pixelColor(5, 2), QColor(0, 0, 90)); // outside the bitmap's own size
}

} // namespace
