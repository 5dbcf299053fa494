#pragma once

// A full table on the program's own table view with the default skin: six hands of 54
// cards (the own hand, the partner and one side face up, the rest face down), a play in
// every view (one of them a twelve-card bomb), the centre card, the points and score
// boxes, the seat panels with their players and the fading notice. Shared by the picture
// tests and the painting benchmark.

#include "framework/app/PlayerRecords.h"
#include "framework/ui/SkinLibrary.h"
#include "game/session/TableState.h"
#include "game/table/SeatPanels.h"
#include "game/table/TableView.h"
#include "platform/core/TextCodec.h"
#include "platform/qt/Screen.h"
#include "platform/qt/Timers.h"
#include "platform/qt/qt_test_app.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace krel::scene {

inline std::string SourceRoot() {
    std::string root = __FILE__;
    return root.substr(0, root.rfind("tests/"));
}

struct TableScene {
    // The view must outlive nothing it is given: build, then use, then destroy in order.
    explicit TableScene(int width, int height) {
        test::EnsureQtApp();
        SetScreenOverride(ScreenInfo{1920, 1080, 96, 96, QRect(0, 0, 1920, 1080)});
        SetTimerBackend(&clock);
        SetOwnChairSource([] { return 0; });
        SetSkinLibrary(&skin);
        skin.LoadSkin(SourceRoot() + "res/skins/skin1/skin.ini", 1);
        view = std::make_unique<CTableView>(state);
        view->resize(width, height);
        view->show();
        view->OnInitialUpdate();
        view->LoadSkinResources();
        panels = std::make_unique<CSeatPanels>(state, view->Layout(), view->Cards());
        panels->SetView(view.get());
        for (int c = 0; c < 6; ++c) {
            PLAYERINFO& p = players[static_cast<std::size_t>(c)];
            p = PLAYERINFO{};
            p.nUserID = 100 + c;
            Utf8ToGbkField("玩家" + std::to_string(c), p.szUserName, sizeof p.szUserName);
        }
        panels->SetPlayerSource([this](int chair) -> const PLAYERINFO* {
            return chair >= 0 && chair < 6 ? &players[static_cast<std::size_t>(chair)] : nullptr;
        });
        panels->LoadSkinResources(SourceRoot() + "res/skins/skin1/");
        panels->InitSeatOrder();
        Deal();
    }
    ~TableScene() {
        panels.reset();
        view.reset();
        SetSkinLibrary(nullptr);
        SetOwnChairSource(nullptr);
        SetTimerBackend(nullptr);
        SetScreenOverride(std::nullopt);
    }
    TableScene(const TableScene&) = delete;
    TableScene& operator=(const TableScene&) = delete;

    static std::array<CardId, 54> HandOf(int seat) {
        std::array<CardId, 54> cards{};
        for (int i = 0; i < 54; ++i) {
            cards[static_cast<std::size_t>(i)] = (seat % 6) * 100 + (i * 7 + seat * 5) % 54;
        }
        return cards;
    }

    void Deal() {
        CTableCards& cards = view->Cards();
        for (int v = 0; v < 6; ++v) {
            const auto hand = HandOf(v);
            cards.SetSeatHand(v, 54, hand);
            cards.SetSeatSpacing(v, 1);
            cards.SetFaceUpAll(v, v == 0 || v == 1 || v == 4 ? 1 : 0);
        }
        cards.SortHand();
        cards.UpdateSameCounts();
        for (int v = 0; v < 6; ++v) {
            std::vector<CardId> play;
            const int n = v == 1 ? 12 : 2 + v;
            for (int i = 0; i < n; ++i) {
                // A bomb of twelve eights in view 1, mixed cards elsewhere.
                play.push_back(v == 1 ? (i % 4) * 13 + 5 + (i / 4) * 100 : v * 100 + i * 3);
            }
            play.resize(54, -1);
            cards.SetPlay(v, n, play);
        }
        cards.SetCentreCard(213);
        cards.SetShowMode(1);
        cards.SetCentreCardFaceUp(1);
        cards.ShowCentreCard(1);
        state.m_nTrickPoints = 135;
        view->m_Flags.m_bScoreBoxShown = 1;
        view->m_Flags.m_nOwnTeamScore = 240;
        view->m_Flags.m_nOtherTeamScore = 75;
        view->m_bNoBiggler = 1;
        view->m_fNoBigglerAlpha = 0.6F;
        for (int c = 0; c < 6; ++c) {
            panels->SetSeatValue(c, 10 * c + 5);
        }
    }

    // The whole table into the view's memory picture.
    QImage FullRepaint() {
        view->OnDraw(nullptr);
        return view->Snapshot();
    }

    // A click on an own card: it goes up (or down again) and the hand is redrawn at once.
    QImage ClickOwnCard(int slot) {
        CTableCards& cards = view->Cards();
        cards.SetSelected(5, slot, cards.IsSelected(5, slot) ? 0 : 1);
        view->RedrawSeat(5);
        return view->Snapshot();
    }

    VirtualClock clock;
    CSkinLibrary skin;
    CTableState state;
    std::unique_ptr<CTableView> view;
    std::unique_ptr<CSeatPanels> panels;
    std::array<PLAYERINFO, 6> players{};
};

} // namespace krel::scene
