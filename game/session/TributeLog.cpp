/*
 * Collects given cards into groups and turns the groups into chat lines. Add extends the newest
 * group or opens the next one, and m_nCount is the index of that newest group. GiveLines and
 * ReturnLines share one formatter that reads the records without changing them, so the log must be
 * cleared or its count reset before a new round of gives.
 */
#include "game/session/TributeLog.h"

#include "platform/core/StringFormat.h"
#include "platform/core/TextCodec.h"
#include "rules/CardRule.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kCountColor = 255;
constexpr int kGiveCardsColor = 101119;
constexpr int kReturnCardsColor = 12735238;

struct TextRules {
    TextRules() { rules.BuildStandardTables(); }
    krel::CCardRule rules;
};

// The rule tables are built once, at the first card text, and shared by all later calls.
const krel::CCardRule& Rules() {
    static const TextRules texts;
    return texts.rules;
}

void EmptyRecord(TRIBUTE_RECORD& r) {
    r.nFromChair = -1;
    r.nToChair = -1;
    r.nKind = 0;
    r.nCount = 0;
    std::fill(std::begin(r.nCards), std::end(r.nCards), krel::kNoCard);
}

} // namespace

const char* TributeKindName(int kind) {
    switch (kind) {
    case 1:
        return "憋贡";
    case 2:
        return "烧贡";
    case 3:
        return "点贡";
    case 4:
        return "落贡";
    default:
        return "";
    }
}

// Working byte by byte keeps UTF-8 intact, since the byte of '<' never occurs inside a multi-byte
// character. Each replacement grows the text by two bytes.
std::string ChatSafe(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<') {
            out += "\xEF\xBC\x9C"; // U+FF1C
        } else {
            out += c;
        }
    }
    return out;
}

CTributeLog::CTributeLog() {
    Clear();
}

void CTributeLog::Clear() {
    m_nCount = 0;
    for (TRIBUTE_RECORD& r : m_Records) {
        EmptyRecord(r);
    }
}

// Only the newest group is compared: gives from 0 to 1, then 2 to 3, then 0 to 1 again make three
// groups. A count of 0 forces a new group, which keeps record 0 empty.
void CTributeLog::Add(int fromChair, int toChair, int kind, krel::CardId card) {
    TRIBUTE_RECORD* r = &m_Records[m_nCount];
    if (m_nCount == 0 || r->nFromChair != fromChair || r->nToChair != toChair || r->nKind != kind) {
        // The highest index is 99, so 99 groups fit.
        if (m_nCount + 1 >= kTributeRecords) {
            return; // no record left for a new group
        }
        r = &m_Records[++m_nCount];
        // Emptying comes first because ResetCount leaves old cards and counts in the slot.
        EmptyRecord(*r);
        r->nFromChair = fromChair;
        r->nToChair = toChair;
        r->nKind = kind;
    }
    if (r->nCount >= krel::kHandSize) {
        return;
    }
    r->nCards[r->nCount++] = card;
}

std::string CTributeLog::CardTexts(const TRIBUTE_RECORD& record) {
    std::string texts;
    // The clamp keeps the loop inside nCards whatever count the caller's record holds.
    const int n = std::clamp(record.nCount, 0, krel::kHandSize);
    for (int i = 0; i < n; ++i) {
        char buffer[128] = {};
        Rules().GetCardText(buffer, sizeof buffer, record.nCards[i]);
        if (!texts.empty()) {
            texts += ",";
        }
        texts +=
            krel::GbkToUtf8(std::string_view(buffer, krel::FieldLength(buffer, sizeof buffer)));
    }
    return ChatSafe(texts);
}

// Goes over the records once per kind, which gives the order by kind. Record 0 has kind 0 and
// matches no pass, and a group of a kind outside 1..4 gets no line. An unset nameOf yields empty
// names.
std::vector<std::string> CTributeLog::Lines(const NameOf& nameOf, bool giving) const {
    std::vector<std::string> lines;
    auto name = [&](int chair) { return ChatSafe(nameOf ? nameOf(chair) : std::string()); };
    for (int kind = 1; kind <= kTributeKinds; ++kind) {
        for (int i = 0; i <= m_nCount; ++i) {
            const TRIBUTE_RECORD& r = m_Records[i];
            if (r.nKind != kind) {
                continue;
            }
            const std::string from = name(r.nFromChair);
            const std::string to = name(r.nToChair);
            const std::string cards = CardTexts(r);
            if (giving) {
                lines.push_back(krel::StringFormat(
                    "\r\n【%s】%s 进给 %s <c=%d>%d</c>张%s <c=%d>%s</c>。", TributeKindName(kind),
                    from.c_str(), to.c_str(), kCountColor, r.nCount, TributeKindName(kind),
                    kGiveCardsColor, cards.c_str()));
            } else {
                lines.push_back(
                    krel::StringFormat("\r\n【还贡】%s 还给 %s <c=%d>%d</c>张%s <c=%d>%s</c>。",
                                       from.c_str(), to.c_str(), kCountColor, r.nCount,
                                       TributeKindName(kind), kReturnCardsColor, cards.c_str()));
            }
        }
    }
    return lines;
}

std::vector<std::string> CTributeLog::GiveLines(const NameOf& nameOf) const {
    return Lines(nameOf, true);
}

std::vector<std::string> CTributeLog::ReturnLines(const NameOf& nameOf) const {
    return Lines(nameOf, false);
}
