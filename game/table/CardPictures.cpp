/*
 * Loads the card pictures by id, composes them through the masks of their sizes, turns painting
 * types and card indexes into ids, and plans and moves a flying card. Load fills m_Pictures first,
 * then ComposeReady fills the m_Ready cache that Ready answers from. Ready is const but writes the
 * mutable caches whenever a new pair is asked for. CCardBitmaps takes its own copies of the large
 * faces and mask, and its Step follows a record that InitFlyPath must have filled.
 */
#include "game/table/CardPictures.h"

#include "platform/qt/Drawing.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

// The built-in pack lives in a static library: its resources need an explicit start.
static void InitCardPictureResources() {
    // The static initialiser runs once per process, however often pictures are loaded. The
    // function stays outside the namespace because Q_INIT_RESOURCE does not work inside one.
    static const bool done = [] {
        Q_INIT_RESOURCE(CardPictures);
        return true;
    }();
    (void)done;
}

namespace krel {

const std::vector<int>& CCardPictures::PictureIds() {
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (int k = 0; k < 54; ++k) {
            v.push_back(kLargeFaceFirst + k);
            v.push_back(kSideFaceFirst + k);
            v.push_back(kSmallFaceFirst + k);
        }
        // With the 162 faces these 14 make 176 ids, the highest count Load can answer.
        for (int id :
             {kSideSmallJokerAlt, kSideBigJokerAlt, kLargeMask, kSideMask, kSmallMask, kLargeBack,
              kSideBack, kSmallBack, kPileBack, 28596, 28785, 28786, 28787, 28791}) {
            v.push_back(id);
        }
        return v;
    }();
    return ids;
}

int CCardPictures::Load(const std::string& folder) {
    InitCardPictureResources();
    m_Pictures.clear();
    const QString base = folder.empty() ? QStringLiteral(":/cards")
                                        : QDir::cleanPath(QString::fromStdString(folder));
    // An id without a readable file gets no entry, so Get later answers a null image for it and
    // loading goes on.
    int found = 0;
    for (int id : PictureIds()) {
        QImage image(base + QStringLiteral("/%1.png").arg(id));
        if (!image.isNull()) {
            // RGB32 drops any alpha of the file, so what is transparent is decided by the mask
            // alone.
            m_Pictures[id] = image.convertToFormat(QImage::Format_RGB32);
            ++found;
        }
    }
    // Must follow the loop: Ready answers kept pairs first, so pictures composed from an earlier
    // folder would otherwise still be painted.
    ComposeReady();
    return found;
}

void CCardPictures::ComposeReady() {
    m_Ready.clear();
    // The fast table points into m_Ready, whose images were just destroyed, so its pointers must
    // go in the same step.
    m_Fast.assign(m_Fast.size(), nullptr);
    for (int type : {kPaintSide, kPaintSmall, kPaintLarge}) {
        const int mask = MaskId(type);
        for (int k = 0; k < 54; ++k) {
            Ready(FaceId(type, k, false), mask);
            // Differs from the line above just for the side type's k 52 and 53; otherwise the pair
            // is already kept and this is a quick lookup.
            Ready(FaceId(type, k, true), mask);
        }
        Ready(BackId(type), mask);
    }
    Ready(kPileBack, kSmallMask);
}

namespace {

constexpr int kFirstFastId = 28596;
constexpr int kLastFastId = 28792;
constexpr int kFastMasks = 3; // kLargeMask, kSideMask, kSmallMask in a row

// Gives a pair its place in the flat table, three places per picture id, or -1 outside it. Picture
// 28600 with mask 28598 gives (28600 - 28596) * 3 + 1 = 13. This holds as long as the three mask
// ids stay consecutive.
int FastIndex(int pictureId, int maskId) {
    if (pictureId < kFirstFastId || pictureId > kLastFastId || maskId < kLargeMask ||
        maskId >= kLargeMask + kFastMasks) {
        return -1;
    }
    return (pictureId - kFirstFastId) * kFastMasks + (maskId - kLargeMask);
}

} // namespace

const QImage& CCardPictures::Ready(int pictureId, int maskId) const {
    static const QImage none;
    const int fast = FastIndex(pictureId, maskId);
    // The size test covers the table before its first use, when it is still empty.
    if (fast >= 0 && static_cast<std::size_t>(fast) < m_Fast.size() && m_Fast[fast] != nullptr) {
        return *m_Fast[fast];
    }
    const auto key = std::make_pair(pictureId, maskId);
    auto it = m_Ready.find(key);
    if (it == m_Ready.end()) {
        const QImage& picture = Get(pictureId);
        const QImage& mask = Get(maskId);
        if (picture.isNull() || mask.isNull()) {
            // The failure is not kept, so a missing picture is looked up again at the next call.
            return none;
        }
        it = m_Ready.emplace(key, MaskedCopy(picture, mask, 0, 0, mask.width(), mask.height()))
                 .first;
    }
    if (fast >= 0) {
        if (m_Fast.empty()) {
            m_Fast.assign((kLastFastId - kFirstFastId + 1) * kFastMasks, nullptr);
        }
        // A std::map never moves its elements, so this pointer stays good while other pairs are
        // added, until m_Ready is cleared or replaced.
        m_Fast[fast] = &it->second;
    }
    return it->second;
}

const QImage& CCardPictures::Get(int id) const {
    static const QImage none;
    const auto it = m_Pictures.find(id);
    return it == m_Pictures.end() ? none : it->second;
}

int CCardPictures::FaceId(int type, int k, bool altJokers) {
    if (k < 0 || k >= 54) {
        return -1;
    }
    switch (type) {
    case kPaintSide:
        // Index 52 becomes 28714 and 53 becomes 28715; the other two types have no turned jokers
        // and ignore the flag.
        if (altJokers && k >= 52) {
            return k == 52 ? kSideSmallJokerAlt : kSideBigJokerAlt;
        }
        return kSideFaceFirst + k;
    case kPaintSmall:
        return kSmallFaceFirst + k;
    case kPaintLarge:
        return kLargeFaceFirst + k;
    default:
        return -1;
    }
}

int CCardPictures::BackId(int type) {
    switch (type) {
    case kPaintSide:
        return kSideBack;
    case kPaintSmall:
        return kSmallBack;
    case kPaintLarge:
        return kLargeBack;
    default:
        return -1;
    }
}

int CCardPictures::MaskId(int type) {
    switch (type) {
    case kPaintSide:
        return kSideMask;
    case kPaintSmall:
        return kSmallMask;
    case kPaintLarge:
        return kLargeMask;
    default:
        return -1;
    }
}

CCardBitmaps::CCardBitmaps() = default;

void CCardBitmaps::Load(const std::string& folder) {
    // The temporary set may die at the end of this method: QImage shares its pixels by reference
    // count, so the copies below keep them alive.
    CCardPictures pictures;
    pictures.Load(folder);
    for (int k = 0; k < 54; ++k) {
        m_Faces[k] = pictures.Get(kLargeFaceFirst + k);
    }
    m_Pair1[1] = pictures.Get(kLargeMask);
    for (int k = 0; k < 54; ++k) {
        // The same picture a masked draw of this face composes, so that it is found kept.
        m_Ready[k] =
            m_Faces[k].isNull() || m_Pair1[1].isNull()
                ? QImage()
                : MaskedCopy(m_Faces[k], m_Pair1[1], 0, 0, m_Pair1[1].width(), m_Pair1[1].height());
    }
    // All four entries take the size of face 0 and become 0 x 0 when that face is missing.
    for (auto& size : m_Size) {
        size[0] = m_Faces[0].width();
        size[1] = m_Faces[0].height();
    }
}

} // namespace krel

namespace krel {

// Whole-pixel offsets are cut towards zero and the remainder is stored apart. From (0, 0) to (30,
// 40) at speed 20 the distance is 50, so ceil(2.5) = 3 steps, offsets 10 and 13, rests 0 and 1.
void InitFlyPath(FLYPATH& path, int startX, int startY, int endX, int endY, int steps,
                 const char* text1, const char* text2, int bySpeed, int speed) {
    const int dx = std::abs(endX - startX);
    const int dy = std::abs(endY - startY);
    const double distance = std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    int count = steps;
    if ((dx != 0 || dy != 0) && bySpeed != 0 && speed > 0) {
        count = static_cast<int>(std::ceil(distance / speed));
    }
    // Keeps the divisions below from dividing by zero when the caller passes no steps.
    count = std::max(count, 1);
    path.nSteps = count;
    if (dx == 0 && dy == 0) {
        path.nOffsetX = path.nOffsetY = path.nRestX = path.nRestY = 0;
    } else {
        path.nOffsetX = endX > startX ? dx / count : -(dx / count);
        path.nOffsetY = endY > startY ? dy / count : -(dy / count);
        path.nRestX = dx - std::abs(path.nOffsetX * count);
        path.nRestY = dy - std::abs(path.nOffsetY * count);
    }
    path.nStep = 0;
    path.nStartX = path.nCurrentX = startX;
    path.nStartY = path.nCurrentY = startY;
    path.nEndX = endX;
    path.nEndY = endY;
    // The text fields hold 10 bytes, so a longer text is cut to 9 and still ends in a zero.
    std::snprintf(path.szText1, sizeof path.szText1, "%s", text1 != nullptr ? text1 : "");
    std::snprintf(path.szText2, sizeof path.szText2, "%s", text2 != nullptr ? text2 : "");
    path.nFlag = 0;
}

void CCardBitmaps::Draw(QPainter& dc) const {
    if (m_nCardIndex < 0 || m_nCardIndex >= 54) {
        return;
    }
    const QImage& face = m_Faces[m_nCardIndex];
    const QImage& mask = m_Pair1[1];
    if (face.isNull() || mask.isNull()) {
        return;
    }
    DrawMasked(dc, m_nX, m_nY, mask.width(), mask.height(), face, mask, 0, 0);
}

// Reads nStep but does not advance it; that is left to the caller. With nSteps 3, nStep 0 places
// the card at the start, 1 adds one offset, and 2 sets the end itself, so rounding cannot leave
// the card beside its target. An nStep of -1 also gives the end.
void CCardBitmaps::Step(TableRect* out) {
    if (m_nCurrentPath < 0 || m_nCurrentPath >= kPathRecords) {
        return;
    }
    FLYPATH& path = Path(m_nCurrentPath);
    int prevX = path.nCurrentX;
    int prevY = path.nCurrentY;
    // The previous position is reset too, so a reused record does not add the place where its last
    // flight stopped to the rectangle.
    if (path.nStep == 0) {
        path.nCurrentX = prevX = path.nStartX;
        path.nCurrentY = prevY = path.nStartY;
    } else if (path.nStep >= 0 && path.nStep < path.nSteps - 1) {
        path.nCurrentX += path.nOffsetX;
        path.nCurrentY += path.nOffsetY;
    } else {
        path.nCurrentX = path.nEndX;
        path.nCurrentY = path.nEndY;
    }
    if (out != nullptr) {
        // The rectangle covers the old place as well as the new, so one repaint can both erase and
        // draw the card.
        const TableRect before = TableRect::FromSize(prevX, prevY, m_nWidth, m_nHeight);
        const TableRect now =
            TableRect::FromSize(path.nCurrentX, path.nCurrentY, m_nWidth, m_nHeight);
        *out = before.Union(now);
    }
}

} // namespace krel
