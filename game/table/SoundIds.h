// The game's sound ids: WAVE resources of type "sound", played through the
// application's PlaySound(id, flags).
#pragma once

#include <array>

namespace krel::sound {

inline constexpr int kDealOwnCard = 2000;     // each card dealt to the own seat
inline constexpr int kPlaySmall = 2001;       // a play of 1 to 3 cards
inline constexpr int kAuctionOpen = 2002;     // the auction dialog opens
inline constexpr int kOwnThrow = 2005;        // the own throw; a chair's cards shown face up
inline constexpr int kCardFly = 2007;         // a card flies from seat to seat or to the table
inline constexpr int kPhaseNoResource = 2008; // called for, but ships without a resource
inline constexpr int kWatchedHand = 2009;     // a looker-on sees a hand; a permission changes
inline constexpr int kScores = 2011;          // the scores are updated
inline constexpr int kPass = 2012;            // a pass (SilenceForPass keeps it quiet)
inline constexpr int kPlay4 = 2018;           // plays of 4, 5, 6 and 7 cards
inline constexpr int kPlay5 = 2019;
inline constexpr int kPlay6 = 2020;
inline constexpr int kPlay7 = 2021;
inline constexpr int kQuestion = 2024;     // the declare question and the throw warning
inline constexpr int kOpenPoints = 2025;   // a player opens points
inline constexpr int kRevolution = 2026;   // a player chooses revolution
inline constexpr int kShowCardsOut = 2027; // shown cards outside the play phase; the flip card
inline constexpr int kShowCardsIn = 2028;  // shown cards in the play phase; auction done
inline constexpr int kAuctionBid = 2029;   // a bid in the auction dialog
inline constexpr int kAuctionPass = 2030;  // a pass in the auction dialog
inline constexpr int kReward = 2031;       // a reward is announced
inline constexpr int kDeclare = 2041;      // a player declares points
inline constexpr int kPlay8 = 2042;        // a play of 8 cards
inline constexpr int kPlay9To12 = 2043;    // a play of 9 to 12 cards
inline constexpr int kPlay13Up = 2044;     // a play of 13 or more cards
inline constexpr int kClockBase = 29000;   // the own turn clock: 29000 + seconds left
inline constexpr int kClick = 29010;       // a button click
inline constexpr int kCalled = 29012;      // the own user is called by another player
inline constexpr int kCallPlayer = 29013;  // the own call-player menu command
inline constexpr int kMessageBox = 29014;  // a timed message box opens
inline constexpr int kPopup = 29015;       // a leave request or a see-cards request pops up

// Every sound resource that ships, in id order (2008 is not among them).
inline constexpr std::array<int, 54> kShippedSounds = {
    2000,  2001,  2002,  2003,  2004,  2005,  2006,  2007,  2009,  2010,  2011,
    2012,  2014,  2015,  2016,  2018,  2019,  2020,  2021,  2024,  2025,  2026,
    2027,  2028,  2029,  2030,  2031,  2032,  2033,  2034,  2035,  2036,  2040,
    2041,  2042,  2043,  2044,  2045,  29000, 29001, 29002, 29003, 29004, 29005,
    29006, 29007, 29008, 29009, 29010, 29011, 29012, 29013, 29014, 29015,
};

} // namespace krel::sound
