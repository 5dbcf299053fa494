// The log of the cards given during the tribute and its return: consecutive gives of one
// kind between the same two chairs form one group, and each group becomes one chat line
// when its phase closes. Record 0 is never filled; the used records are 1 .. count.
#pragma once

#include "rules/CardId.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TRIBUTE_RECORD {
    std::int32_t nFromChair; // -1 empty
    std::int32_t nToChair;   // -1 empty
    std::int32_t nKind;      // 1 憋贡, 2 烧贡, 3 点贡, 4 落贡 (0 empty)
    std::int32_t nCount;
    std::int32_t nCards[krel::kHandSize];
};
static_assert(sizeof(TRIBUTE_RECORD) == 232);

constexpr int kTributeRecords = 100;
constexpr int kTributeKinds = 4;

// The kind's name (UTF-8), empty for a kind outside 1..4.
const char* TributeKindName(int kind);

class CTributeLog {
public:
    CTributeLog();

    // Every record empty, count 0.
    void Clear();
    // Count 0; the records stay as they are (a later give overwrites them).
    void ResetCount() { m_nCount = 0; }
    // One card given, as the notification names it: also a card laid on the table (no
    // receiving chair), a hidden card and a kind without a name. Only a group beyond the
    // last record, or a card beyond 54 in a group, is dropped.
    void Add(int fromChair, int toChair, int kind, krel::CardId card);

    int GetCount() const { return m_nCount; }
    const TRIBUTE_RECORD& GetRecord(int index) const { return m_Records[index]; }

    // The chat lines of the log, kinds 1 to 4 in order and within a kind the records in
    // order: "进给" lines at the start of the return, "还给" lines at its end. Names come
    // from nameOf (UTF-8) and are made safe for the chat markup.
    using NameOf = std::function<std::string(int chair)>;
    std::vector<std::string> GiveLines(const NameOf& nameOf) const;
    std::vector<std::string> ReturnLines(const NameOf& nameOf) const;

    // The cards' texts joined by ",".
    static std::string CardTexts(const TRIBUTE_RECORD& record);

private:
    std::vector<std::string> Lines(const NameOf& nameOf, bool giving) const;

    int m_nCount = 0;
    TRIBUTE_RECORD m_Records[kTributeRecords];
};

// Text from the server or a player made safe inside chat markup: '<' would open a tag,
// so it becomes the full-width sign.
std::string ChatSafe(const std::string& text);
